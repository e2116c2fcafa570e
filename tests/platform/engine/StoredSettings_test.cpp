#include "platform/engine/io/StoredSettings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/core/Application.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using engine::StoredSettings;
namespace fs = std::filesystem;

class StoredSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Store().Open(dir.str())); }
    void TearDown() override { Store().Close(); }

    static StoredSettings& Store() { return StoredSettings::Instance(); }
    // The restart of a process: whatever is not in the file is gone.
    void Reopen() { ASSERT_TRUE(Store().Open(dir.str())); }
    fs::path DbPath() const { return dir / StoredSettings::kFileName; }

    testsupport::TempDir dir;
};

TEST_F(StoredSettingsTest, TypesDefaultsAndWrongTypeReads) {
    StoredSettings& s = Store();
    EXPECT_EQ(s.GetInt("missing", 42), 42);
    EXPECT_EQ(s.GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(s.GetString("missing", "dflt"), "dflt");
    EXPECT_FALSE(s.HasKey("missing"));

    s.SetInt("FIX_GAME_CLIENT", 1);
    s.SetFloat("CLIENT_CODE_VERSION", 2.5f);
    s.SetString("GAME_CLIENT_LAST_START_TIME", "2024/3/9 7:05:00");
    EXPECT_EQ(s.GetInt("FIX_GAME_CLIENT"), 1);
    EXPECT_EQ(s.GetFloat("CLIENT_CODE_VERSION"), 2.5f);
    EXPECT_EQ(s.GetString("GAME_CLIENT_LAST_START_TIME"), "2024/3/9 7:05:00");

    // Each key holds one type; other readings give the default.
    EXPECT_EQ(s.GetFloat("FIX_GAME_CLIENT", -1.0f), -1.0f);
    EXPECT_EQ(s.GetString("FIX_GAME_CLIENT", "x"), "x");
    EXPECT_EQ(s.GetInt("CLIENT_CODE_VERSION", -1), -1);
    EXPECT_EQ(s.GetInt("GAME_CLIENT_LAST_START_TIME", -1), -1);

    // Setting another type replaces the value.
    s.SetString("FIX_GAME_CLIENT", "now text");
    EXPECT_EQ(s.GetInt("FIX_GAME_CLIENT", -7), -7);
    EXPECT_EQ(s.GetString("FIX_GAME_CLIENT"), "now text");

    s.DeleteKey("FIX_GAME_CLIENT");
    EXPECT_FALSE(s.HasKey("FIX_GAME_CLIENT"));
    EXPECT_TRUE(s.HasKey("CLIENT_CODE_VERSION"));
    s.DeleteAll();
    EXPECT_FALSE(s.HasKey("CLIENT_CODE_VERSION"));
    EXPECT_FALSE(s.HasKey("GAME_CLIENT_LAST_START_TIME"));
}

TEST_F(StoredSettingsTest, SavedChangesSurviveReopenWithExactValues) {
    const std::string binary("a\0b\xe6\x8f\x90\xe7\xa4\xba", 9);
    StoredSettings& s = Store();
    s.SetInt("min", INT_MIN);
    s.SetInt("max", INT_MAX);
    s.SetFloat("tenth", 0.1f);
    s.SetFloat("nan", NAN);
    s.SetString("binary", binary);
    s.SetString("", "empty key");
    s.SetInt("gone", 3);
    ASSERT_TRUE(s.Save());
    s.DeleteKey("gone");
    s.SetInt("max", 5);
    ASSERT_TRUE(s.Save());
    Reopen();
    EXPECT_EQ(s.GetInt("min"), INT_MIN);
    EXPECT_EQ(s.GetInt("max"), 5);
    EXPECT_EQ(s.GetFloat("tenth"), 0.1f);
    EXPECT_TRUE(std::isnan(s.GetFloat("nan")));
    EXPECT_EQ(s.GetString("binary"), binary);
    EXPECT_EQ(s.GetString(""), "empty key");
    EXPECT_FALSE(s.HasKey("gone"));

    // DeleteAll followed by new values: only the new values are in the file.
    s.DeleteAll();
    s.SetInt("after", 9);
    ASSERT_TRUE(s.Save());
    Reopen();
    EXPECT_EQ(s.GetInt("after"), 9);
    EXPECT_FALSE(s.HasKey("min"));
    EXPECT_FALSE(s.HasKey(""));
}

// A child saves a group of values in a loop and reports each finished Save; the parent kills it
// with SIGKILL at some point, very likely in the middle of a Save. Every reported Save must be in
// the file, and no Save may be half there.
TEST_F(StoredSettingsTest, KillNineKeepsEveryFinishedSaveAndNoHalfSave) {
    constexpr int kKeys = 20;  // many rows per Save, so the kill very likely lands inside one
    // Whatever happens in the parent, a child does not outlive the test.
    struct ChildGuard {
        pid_t pid = -1;
        ~ChildGuard() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    };
    // Rounds kill after different numbers of finished Saves and a different pause after the last
    // report, so that the kill lands at different points of a Save.
    const std::pair<int, int> rounds[] = {{5, 0}, {10, 1000000}, {5, 3000000}, {10, 10000000}, {5, 20000000}};
    for (const auto& [acksBeforeKill, spin] : rounds) {
        SCOPED_TRACE(acksBeforeKill);
        Store().Close();  // a child must not inherit an open connection
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        ChildGuard guard;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            StoredSettings& s = Store();
            if (!s.Open(dir.str())) _exit(2);
            for (int i = 1;; ++i) {
                for (int k = 0; k < kKeys; ++k) s.SetInt("k" + std::to_string(k), i);
                s.SetString("text", std::to_string(i));
                if (!s.Save()) _exit(3);
                if (write(pipeFds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(4);
            }
        }
        guard.pid = child;
        close(pipeFds[1]);
        int acknowledged = 0;
        for (int received = 0; received < acksBeforeKill; ++received) {
            int value = 0;
            ASSERT_EQ(read(pipeFds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value)) << "child failed";
            acknowledged = value;
        }
        for (volatile int j = 0; j < spin;) j = j + 1;
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        guard.pid = -1;
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        Reopen();
        const int saved = Store().GetInt("k0", -1);
        EXPECT_GE(saved, acknowledged);
        for (int k = 1; k < kKeys; ++k) EXPECT_EQ(Store().GetInt("k" + std::to_string(k), -1), saved) << k;
        EXPECT_EQ(Store().GetString("text"), std::to_string(saved));
    }
}

TEST_F(StoredSettingsTest, UnusableFileIsMovedAsideAndStoreStartsEmpty) {
    // A real store whose data page is then overwritten, as a failing disk would leave it.
    auto damagedStore = [&] {
        Store().SetString("victim", std::string(3000, 'v'));
        ASSERT_TRUE(Store().Save());
        Store().Close();
        const auto size = fs::file_size(DbPath());
        ASSERT_GT(size, 4096u);
        std::fstream f(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        const std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"not a database", [&] { testsupport::WriteFile(DbPath(), std::string(5000, 'x')); }},
        {"damaged page", damagedStore},
        {"folder in its place", [&] { fs::create_directories(DbPath() / "inner"); }},
    };

    testsupport::LogCapture capture{testsupport::LogSource::Console};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store().Close();
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        c.make();
        if (HasFatalFailure()) break;
        Store().Close();
        const bool wasFile = fs::is_regular_file(DbPath());
        const std::string before = wasFile ? testsupport::ReadFile(DbPath()) : std::string();
        capture.Clear();

        ASSERT_TRUE(Store().Open(dir.str()));
        EXPECT_FALSE(Store().HasKey("victim"));
        const fs::path aside = dir / (std::string(StoredSettings::kFileName) + ".corrupt");
        ASSERT_TRUE(fs::exists(aside));
        if (wasFile) {
            EXPECT_EQ(testsupport::ReadFile(aside), before);
        }
        const std::vector<std::string> errors = capture.Texts(testsupport::LogCapture::kError);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.front().find("moved aside"), std::string::npos) << errors.front();
        // The fresh store works.
        Store().SetInt("fresh", 1);
        ASSERT_TRUE(Store().Save());
        Reopen();
        EXPECT_EQ(Store().GetInt("fresh"), 1);
    }
}

TEST_F(StoredSettingsTest, ConcurrentUseFromThreads) {
    constexpr int kThreads = 4, kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            StoredSettings& s = Store();
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                s.SetInt(key, k);
                EXPECT_EQ(s.GetInt(key, -1), k);
                if (k % 10 == 9) {
                    EXPECT_TRUE(s.Save());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    Reopen();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) EXPECT_EQ(Store().GetInt("t" + std::to_string(t) + "k" + std::to_string(k), -1), k);
}

TEST(StoredSettingsDefaultFolder, OpensInThePersistentDataFolder) {
    testsupport::TempDir dir;
    engine::Application::SetPersistentDataPath((dir / "data").string());
    ASSERT_TRUE(StoredSettings::Instance().Open(""));
    EXPECT_EQ(fs::path(StoredSettings::Instance().FilePath()), dir / "data" / StoredSettings::kFileName);
    StoredSettings::Instance().Close();
}

}  // namespace
