// `zorv demo`: the real command packs both demo versions, starts `zorv serve`, boots version 1,
// which updates itself from the content server, restarts because its script archive changed,
// logs in to the game server and goes through its exchange, in order, then quits.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/io/StoredSettings.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// build/tests/<this test> -> build/
fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(Demo, LogsInToItsOwnServerAndExchangesMessagesInOrder) {
    testsupport::TempDir data;
    const fs::path output = data / "out.txt";
    // The demo packs into a new temporary folder: this test's own, so nothing outlives it.
    const std::string command = "TMPDIR=" + Quoted(data / "") + " " + Quoted(BuildDir() / "bin" / "zorv") +
                                " demo --data " + Quoted(data / "d") + " >" + Quoted(output) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = testsupport::ReadFile(output);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;

    EXPECT_NE(out.find("zorv demo: zorv serve: content on http://127.0.0.1:"), std::string::npos) << out;
    // Each step only happens after the one before it.
    size_t at = 0;
    for (const char* step : {"[demo] StartLuaGame: demo 2.5.0", "[demo] update screen shown",
                             "[demo] update: DownloadServerResource", "[demo] update downloaded",
                             "[demo] update: RestartClient", "[demo] StartLuaGame: demo 2.5.1",
                             "[demo] update finished", "[demo] connected to the game server 127.0.0.1:",
                             "[demo] login answered: account demo, version 1",
                             "[demo] chat answered: \"hello from the demo\"", "[demo] server message 1/2",
                             "[demo] server message 2/2", "[demo] key changed; chat sent under the new key",
                             "[demo] exchange done: 6 answers from the game server", "[demo] quitting",
                             "[demo] EndGame"}) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found;
    }
    EXPECT_NE(out.find("1 connections, 5 messages"), std::string::npos) << out;
    EXPECT_NE(out.find("current list is the server's"), std::string::npos) << out;
    EXPECT_NE(out.find("0 records in error.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("zorv demo: done"), std::string::npos) << out;

    // The content server's address was the run's only: no stale port is left for a later boot.
    auto& store = engine::StoredSettings::Instance();
    ASSERT_TRUE(store.Open((data / "d").string()));
    EXPECT_FALSE(store.HasKey("demo.gateway"));
    store.Close();
}

}  // namespace
