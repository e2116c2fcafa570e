// `zorv run --package`: the real command boots the demo package headless and leaves a log in
// the logging format with the demo's start-up lines, and no error. Its exit status follows the
// usual convention, and a run that fails says why in one line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <string_view>
#include <sstream>
#include <string>

#include "ZorvCommand.h"
#include "platform/engine/io/StoredSettings.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zorvcommand::BuildDir;
using zorvcommand::Quoted;
using zorvcommand::RunZorv;

// "HH:mm:ss.fff-" frame (at least 8 digits) " " 11-character tag " " text.
bool IsRecord(std::string_view line) {
    auto digits = [&](size_t from, size_t n) {
        if (line.size() < from + n) return false;
        for (size_t i = from; i < from + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
        }
        return true;
    };
    if (!digits(0, 2) || line[2] != ':' || !digits(3, 2) || line[5] != ':' || !digits(6, 2) || line[8] != '.' ||
        !digits(9, 3) || line[12] != '-') {
        return false;
    }
    size_t at = 13;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at - 13 < 8 || at >= line.size() || line[at] != ' ') return false;
    const std::string_view rest = line.substr(at + 1);
    for (std::string_view tag : {"[LOG]      ", "[WARNING]  ", "[ERROR]    ", "[EXCEPTION]", "[ASSERT]   "}) {
        if (rest.size() > tag.size() && rest.substr(0, tag.size()) == tag && rest[tag.size()] == ' ') return true;
    }
    return false;
}

TEST(RunPackage, BootsTheDemoAndLogsInTheRecordFormat) {
    ASSERT_TRUE(IsRecord("09:05:03.007-00000012 [WARNING]   text"));
    ASSERT_FALSE(IsRecord("09:05:03.007-0000012 [WARNING]   text"));  // 7 frame digits
    ASSERT_FALSE(IsRecord("09:05:03.007-00000012 [WARN]      text"));
    testsupport::TempDir data;
    const fs::path package = BuildDir() / "demo" / "v1" / "package.zpk";
    ASSERT_TRUE(fs::exists(package)) << package;
    const int rc = RunZorv("run --package " + Quoted(package) + " --data " + Quoted(data.path()) +
                               " --seconds 5 --network none --dialog cancel",
                           data / "out.txt");
    ASSERT_EQ(rc, 0) << testsupport::ReadFile(data / "out.txt");

    const std::string log = testsupport::ReadFile(data / "log.txt");
    std::istringstream lines(log);
    // The writer ends every record with an empty line; a record's text may run over several
    // lines ("NativeCallback2 : \n" + the message), so only the first line of each is a header.
    int records = 0;
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            first = true;
            continue;
        }
        if (!first) continue;
        EXPECT_TRUE(IsRecord(line)) << line;
        first = false;
        ++records;
    }
    EXPECT_GT(records, 3);
    // Without a game server the scripts stay on the login screen.
    for (const char* line : {"[demo] StartLuaGame: demo 2.5.0", "[demo] login screen shown",
                             "[demo] no game server configured; staying on the login screen", "[demo] EndGame"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " missing from\n" << log;
    }
    // The frame number moves on: the boot counts frames.
    EXPECT_EQ(log.find("-00000000 [LOG]       [demo] EndGame"), std::string::npos);

    const fs::path errors = data / "error.txt";
    if (fs::exists(errors)) {
        const std::string text = testsupport::ReadFile(errors);
        EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
        EXPECT_EQ(text.find("[EXCEPTION]"), std::string::npos) << text;
    }

    // The boot counted this start.
    auto& store = engine::StoredSettings::Instance();
    ASSERT_TRUE(store.Open(data.str()));
    EXPECT_EQ(store.GetInt("GAME_CLIENT_RESTART_TIMES", -1), 1);
    EXPECT_EQ(store.GetInt("FIX_GAME_CLIENT", 0), 0);  // no repair asked for
    store.Close();
}

// --language starts the game in that language: its scripts read the content's German table.
TEST(RunPackage, TheLanguageOptionStartsTheGameInItsLanguage) {
    testsupport::TempDir data;
    const fs::path package = BuildDir() / "demo" / "v1" / "package.zpk";
    ASSERT_TRUE(fs::exists(package)) << package;
    const int rc = RunZorv("run --package " + Quoted(package) + " --data " + Quoted(data.path()) +
                               " --seconds 5 --network none --dialog cancel --language de",
                           data / "out.txt");
    ASSERT_EQ(rc, 0) << testsupport::ReadFile(data / "out.txt");
    const std::string log = testsupport::ReadFile(data / "log.txt");
    EXPECT_NE(log.find("title \"Willkommen\""), std::string::npos) << log;
    EXPECT_NE(log.find("button \"Anmelden\""), std::string::npos) << log;
}

TEST(RunPackage, ExitStatusIsZeroOneOrTwoForAUsageError) {
    testsupport::TempDir data;
    testsupport::WriteFile(data / "junk.zpk", "not a zip");
    struct Case {
        std::string args;
        int status;
    };
    const std::string dataArg = " --data " + Quoted(data.path() / "d");
    for (const Case& c : {Case{"run --frames 3" + dataArg, 0},
                          Case{"--help", 0},
                          Case{"run --frames 3 --package " + Quoted(data.path() / "junk.zpk") + dataArg, 1},
                          Case{"run --frames 3 --package " + Quoted(data.path() / "missing.zpk") + dataArg, 2},
                          Case{"run --frames 3 --dialog maybe" + dataArg, 2},
                          Case{"run --frames 3 --package " + Quoted(data.path() / "junk.zpk") + " --language ../de" + dataArg, 2},
                          Case{"run --frames 3 --language de" + dataArg, 2},  // a language needs a package
                          Case{"run --frames 3 --seconds 1" + dataArg, 2},
                          Case{"run --frames 3", 2},
                          Case{"walk" + dataArg, 2},
                          Case{"", 2}}) {
        const int rc = RunZorv(c.args, data / "out.txt");
        EXPECT_EQ(rc, c.status) << c.args << "\n" << testsupport::ReadFile(data / "out.txt");
    }
}

// The demo's v1 content with a main module that does not compile: every initialisation fails.
fs::path PackageThatCannotStartItsScripts(const fs::path& folder) {
    const fs::path content = folder / "content";
    fs::copy(fs::path(ZORV_DEMO_CONTENT_DIR) / "v1", content, fs::copy_options::recursive);
    testsupport::WriteFile(content / "Lua" / "Main.lua", "this is not Lua (\n");
    EXPECT_EQ(RunZorv("pack " + Quoted(content) + " --out " + Quoted(folder / "broken"), folder / "pack.txt"), 0)
        << testsupport::ReadFile(folder / "pack.txt");
    return folder / "broken" / "package.zpk";
}

TEST(RunPackage, ARunThatFailsEndsWithStatusOneAndOneLineSayingWhy) {
    testsupport::TempDir temp;
    struct Case {
        const char* name;
        fs::path package;
        std::string gateway;  // the demo scripts' content server; empty: none, no update
        std::string why;
    };
    const fs::path demo = BuildDir() / "demo" / "v1" / "package.zpk";
    for (const Case& c : {
             Case{"boot", PackageThatCannotStartItsScripts(temp.path()), "",
                  "zorv run: FAILED: the boot failed: the Lua environment could not start the script archive's main "
                  "module (5 attempts); the next start repairs the client"},
             // Nothing listens on port 1: the gateway never comes, and the update screen gives up.
             Case{"update", demo, "http://127.0.0.1:1/gateway.txt",
                  "zorv run: FAILED: the update failed at DownloadGateway (code 0: a download failed, a file is missing "
                  "or there is no network) and nobody tried it again within 5 s"},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path data = temp / (std::string("data-") + c.name);
        if (!c.gateway.empty()) {
            auto& store = engine::StoredSettings::Instance();
            ASSERT_TRUE(store.Open(data.string()));
            store.SetString("demo.gateway", c.gateway);
            ASSERT_TRUE(store.Save());
            store.Close();
        }
        // No frame or time limit: the failure alone ends the run (the shell's timeout is a safety net).
        const int rc = RunZorv("run --package " + Quoted(c.package) + " --data " + Quoted(data) + " --dialog cancel",
                               temp / "out.txt", "timeout 60");
        const std::string out = testsupport::ReadFile(temp / "out.txt");
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find(c.why), std::string::npos) << out;
        EXPECT_EQ(out.find("settings saved"), std::string::npos) << out;
    }
}

}  // namespace
