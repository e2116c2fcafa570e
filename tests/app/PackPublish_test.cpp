// zorv pack replaces its output folder at once: a pack killed at any moment leaves the previous
// outputs or the new ones, whole, and the next pack clears what killed ones left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PackTestSupport.h"
#include "app/pack/Packer.h"
#include "support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
using packtest::FilesBelow;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr const char* kChildContent = "ZORV_PACK_CHILD_CONTENT";
constexpr const char* kChildOut = "ZORV_PACK_CHILD_OUT";

// A content folder of `count` small assets, each bundled on its own; every byte depends on `version`.
void WriteContent(const fs::path& dir, int version, int count) {
    WriteFile(dir / "content.json", R"({"identifier": "com.zorv.test", "versionName": "1.)" + std::to_string(version) +
                                        R"(", "versionCode": )" + std::to_string(version) + R"(, "clientVersion": "2.5"})");
    WriteFile(dir / "Lua" / "Main.lua", "-- version " + std::to_string(version) + "\nfunction StartLuaGame() end\n");
    for (int i = 0; i < count; ++i) {
        WriteFile(dir / "Assets" / "GameResources" / "Many" / ("F" + std::to_string(i) + ".txt"),
                  "version " + std::to_string(version) + " file " + std::to_string(i) + std::string(200, 'x'));
    }
}

int PackQuietly(const fs::path& content, const fs::path& out) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunPack({content.string(), out.string(), {}});
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (status != 0) ADD_FAILURE() << err;
    return status;
}

// This test binary again, running only the child below on `content` and `out`.
pid_t SpawnPack(const fs::path& content, const fs::path& out) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=PackPublish.DISABLED_ChildPacks"};
    std::vector<std::string> env = {std::string(kChildContent) + "=" + content.string(),
                                    std::string(kChildOut) + "=" + out.string()};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // Quiet: the child's output says nothing the parent checks.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? child : -1;
}

int Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The pack the parent spawns; it exits with the pack's status.
TEST(PackPublish, DISABLED_ChildPacks) {
    const char* content = std::getenv(kChildContent);
    const char* out = std::getenv(kChildOut);
    ASSERT_TRUE(content != nullptr && out != nullptr);
    std::exit(RunPack({content, out, {}}));
}

TEST(PackPublish, AKilledPackLeavesTheOldOutputOrTheNewWhole) {
    constexpr int kFiles = 2500;
    constexpr int kKills = 16;
    TempDir work;
    const fs::path content[2] = {work / "v1", work / "v2"};
    std::map<std::string, std::string> expected[2];
    for (int v = 0; v < 2; ++v) {
        WriteContent(content[v], v + 1, kFiles);
        const fs::path reference = work / ("reference" + std::to_string(v + 1));
        ASSERT_EQ(PackQuietly(content[v], reference), 0);
        expected[v] = FilesBelow(reference);
    }
    ASSERT_NE(expected[0], expected[1]);
    const fs::path parent = work / "published";
    const fs::path out = parent / "out";
    ASSERT_EQ(PackQuietly(content[0], out), 0);

    // How long a whole pack takes here: the kills are spread over that time and a little past it,
    // since the replacement comes at the very end.
    const auto started = std::chrono::steady_clock::now();
    const pid_t first = SpawnPack(content[1], out);
    ASSERT_GT(first, 0);
    const int status = Wait(first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(FilesBelow(out), expected[1]);

    int held = 1;  // which version `out` holds
    int replaced = 0;
    for (int k = 0; k < kKills; ++k) {
        const int target = 1 - held;
        const auto moment = whole * 6 * k / (5 * (kKills - 1));
        const pid_t child = SpawnPack(content[target], out);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(moment);
        kill(child, SIGKILL);
        Wait(child);
        const auto files = FilesBelow(out);
        const bool isOld = files == expected[held];
        const bool isNew = files == expected[target];
        ASSERT_TRUE(isOld || isNew) << "killed after "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(moment).count()
                                    << " ms, the output holds " << files.size() << " files: neither the old output nor the new one";
        if (isNew) {
            held = target;
            ++replaced;
        }
    }
    RecordProperty("kills", kKills);
    RecordProperty("replaced", replaced);
    std::printf("%d kills within %lld ms (a whole pack's time and a fifth): %d left the new output, %d the old one\n",
                kKills, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole * 6 / 5).count()),
                replaced, kKills - replaced);

    // Leftovers of killed packs are removed by the next one; a staging folder whose process still
    // runs is not, and neither is anything else beside the output.
    const fs::path liveStaging = parent / (".out.pack-" + std::to_string(getppid()));
    const fs::path deadInside = out / ".pack-999999999";  // how earlier packers staged, inside DIR
    WriteFile(liveStaging / "partial", "x");
    WriteFile(deadInside / "partial", "x");
    WriteFile(parent / "neighbour.txt", "kept");
    ASSERT_EQ(PackQuietly(content[1 - held], out), 0);
    EXPECT_EQ(FilesBelow(out), expected[1 - held]);
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(parent)) beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"out", liveStaging.filename().string(), "neighbour.txt"}));
}

// DIR is replaced as a whole, so a DIR holding what no pack wrote is refused, untouched.
TEST(PackPublish, AnOutputFolderHoldingOtherFilesIsRefused) {
    TempDir work;
    WriteContent(work / "content", 1, 2);
    const fs::path out = work / "out";
    ASSERT_EQ(PackQuietly(work / "content", out), 0);
    WriteFile(out / "notes.txt", "mine");
    const auto before = FilesBelow(out);
    testing::internal::CaptureStderr();
    EXPECT_NE(RunPack({(work / "content").string(), out.string(), {}}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("holds \"notes.txt\", which is no pack output"), std::string::npos) << err;
    EXPECT_EQ(FilesBelow(out), before);
}

// "out/" names the folder "out", whether it is there yet or not.
TEST(PackPublish, ATrailingSlashNamesTheSameFolder) {
    TempDir work;
    WriteContent(work / "content", 1, 2);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(PackQuietly(work / "content", (work / "out").string() + "/"), 0) << run;
        EXPECT_TRUE(fs::is_regular_file(work / "out" / "package.zpk")) << run;
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(work.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"content", "out"}));
}

}  // namespace
