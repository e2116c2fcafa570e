// `zorv demo`: the real command starts its own game server, boots the demo package, and the
// scripts log in and go through their exchange with it, in order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/StoredSettings.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// build/tests/<this test> -> build/
fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(Demo, LogsInToItsOwnServerAndExchangesMessagesInOrder) {
    testsupport::TempDir data;
    const fs::path output = data / "out.txt";
    const std::string command = Quoted(BuildDir() / "bin" / "zorv") + " demo --data " + Quoted(data / "d") + " >" +
                                Quoted(output) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = testsupport::ReadFile(output);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;

    EXPECT_NE(out.find("zorv demo: game server on 127.0.0.1:"), std::string::npos) << out;
    // Each step only happens after the answer to the one before it.
    size_t at = 0;
    for (const char* step : {"[demo] StartLuaGame", "[demo] login screen shown", "[demo] game object start",
                             "[demo] connected to the game server 127.0.0.1:", "[demo] login sent: account demo",
                             "[demo] login answered: account demo, version 1",
                             "[demo] chat answered: \"hello from the demo\"", "[demo] server message 1/2",
                             "[demo] server message 2/2", "[demo] key changed; chat sent under the new key",
                             "[demo] exchange done: 6 answers from the game server", "[demo] EndGame"}) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found;
    }
    EXPECT_NE(out.find("the game server took 1 connection(s) and 5 message(s)"), std::string::npos) << out;
    EXPECT_NE(out.find("0 records in error.txt"), std::string::npos) << out;

    // The server's address was the run's only: no stale port is left for a later boot.
    auto& store = engine::StoredSettings::Instance();
    ASSERT_TRUE(store.Open((data / "d").string()));
    EXPECT_FALSE(store.HasKey("demo.gameServer"));
    store.Close();
}

}  // namespace
