// `zorv demo`: the real command packs both demo versions, starts `zorv serve`, boots version 1,
// which updates itself from the content server, restarts because its script archive changed,
// logs in to the game server and goes through its exchange, in order, then quits. A rerun over
// the same data folder, and one that repair mode recovers, are done too; a stop signal stops the
// demo and its server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZorvCommand.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/render/Frame.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvcommand::Quoted;

// `zorv demo --data DIR/d`, packing into DIR (the test's own folder, so nothing outlives it).
std::string RunDemo(const testsupport::TempDir& dir, int expectedStatus) {
    const fs::path output = dir / "out.txt";
    const int status = zorvcommand::RunZorv("demo --data " + Quoted(dir / "d"), output, "TMPDIR=" + Quoted(dir / ""));
    const std::string out = testsupport::ReadFile(output);
    EXPECT_EQ(status, expectedStatus) << out;
    return out;
}

bool Has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

TEST(Demo, LogsInToItsOwnServerAndExchangesMessagesInOrder) {
    testsupport::TempDir data;
    const std::string out = RunDemo(data, 0);
    if (HasFatalFailure()) return;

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
    // The voice step: the bot's arrival seen and its voice heard, the spoken clip's words back.
    EXPECT_NE(out.find("endpoint update: event 1, 1 user(s): demo-bot; heard "), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes), played to its end"), std::string::npos) << out;
    EXPECT_NE(out.find("its text:       \"good morning please call me back tomorrow\""), std::string::npos) << out;
    // The relay singing step judged the bot's take; the media step's upload, position and video.
    EXPECT_NE(out.find("relay singing:  score 1.000, "), std::string::npos) << out;
    EXPECT_NE(out.find("upload answer:  success true, id "), std::string::npos) << out;
    EXPECT_NE(out.find("position:       N:51.4779 E:-0.0015"), std::string::npos) << out;
    EXPECT_NE(out.find("video:          Video/DemoClip.mp4 played to its end"), std::string::npos) << out;
    EXPECT_NE(out.find("zorv demo: done"), std::string::npos) << out;

    // The content server's address was the run's only: no stale port is left for a later boot.
    auto& store = engine::StoredSettings::Instance();
    ASSERT_TRUE(store.Open((data / "d").string()));
    EXPECT_FALSE(store.HasKey("demo.gateway"));
    store.Close();
}

// The input file taps through the first boot's windows, each saved as it was tapped in; the
// pictures are the committed ones, and the summary names them.
TEST(Demo, TapsThroughItsWindowsAndSavesTheirPictures) {
    testsupport::TempDir data;
    const std::string out = RunDemo(data, 0);
    if (HasFatalFailure()) return;
    size_t at = 0;
    for (const char* step : {"[demo] StartLuaGame: demo 2.5.0", "[demo] login screen shown",
                             "[demo] tapped the sign-in button", "[demo] screenshot saved: login_window.png",
                             "[demo] main window shown", "[demo] tapped the song Morning Light",
                             "[demo] screenshot saved: main_window.png", "[demo] update screen shown",
                             "[demo] StartLuaGame: demo 2.5.1", "[demo] signed in as demo again",
                             "[demo] exchange done"}) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found;
    }
    const fs::path folder = data / "d";
    EXPECT_TRUE(Has(out, "screenshots:    login window " + (folder / "login_window.png").string() + ", main window " +
                             (folder / "main_window.png").string() + ", main window in German " +
                             (folder / "main_window_de.png").string()))
        << out;
    // The main window in the game's language and once more in German, its title from each table.
    EXPECT_TRUE(Has(out, "[demo] main window shown: \"Songs\"")) << out;
    EXPECT_TRUE(Has(out, "[demo] main window title in de: Lieder")) << out;
    for (const char* name : {"login_window", "main_window", "main_window_de"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testsupport::ReadFile(folder / (std::string(name) + ".png"));
        const auto frame = engine::DecodeFramePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(frame) << frame.message();
        EXPECT_TRUE(testsupport::MatchesGolden(*frame, std::string("demo_") + name));
    }
}

TEST(Demo, ARerunAndARepairedRunAreDoneByTheirEndState) {
    testsupport::TempDir data;
    RunDemo(data, 0);

    const std::string rerun = RunDemo(data, 0);
    EXPECT_TRUE(Has(rerun, "update:         already current, no restart")) << rerun;
    EXPECT_TRUE(Has(rerun, "restarted:      no")) << rerun;
    EXPECT_TRUE(Has(rerun, "zorv demo: done")) << rerun;

    // What a run killed mid-update leaves for the next start: repair mode, and a downloaded file gone.
    auto& store = engine::StoredSettings::Instance();
    ASSERT_TRUE(store.Open((data / "d").string()));
    store.SetInt("FIX_GAME_CLIENT", 1);
    ASSERT_TRUE(store.Save());
    store.Close();
    int removed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data / "d" / "files"))
        if (entry.path().extension() == ".bin" && removed == 0 && fs::remove(entry.path())) ++removed;
    ASSERT_EQ(removed, 1);

    const std::string repaired = RunDemo(data, 0);
    EXPECT_TRUE(Has(repaired, "update:         repair mode checked every file")) << repaired;
    EXPECT_TRUE(Has(repaired, "current list is the server's")) << repaired;
    // Repair mode's own record is reported, and not counted against the run.
    EXPECT_TRUE(Has(repaired, "of faults the run went through")) << repaired;
    EXPECT_TRUE(Has(repaired, "zorv demo: done")) << repaired;
}

bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST(Demo, SigtermStopsTheClientAndItsServer) {
    testsupport::TempDir data;
    const fs::path output = data / "out.txt";
    zorvcommand::ZorvChild demo({"demo", "--data", (data / "d").string()}, output, {"TMPDIR=" + (data / "").string()});
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Has(testsupport::ReadFile(output), "[demo] StartLuaGame"); }, 30s))
        << testsupport::ReadFile(output);
    const std::string before = testsupport::ReadFile(output);
    const std::string marker = "game server on 127.0.0.1:";
    const size_t at = before.find(marker);
    ASSERT_NE(at, std::string::npos) << before;
    const int gamePort = std::atoi(before.c_str() + at + marker.size());
    ASSERT_TRUE(Listening(gamePort));

    demo.Signal(SIGTERM);
    const auto status = demo.WaitExit(5s);
    const std::string out = testsupport::ReadFile(output);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM\n" << out;
    ASSERT_TRUE(WIFEXITED(*status)) << out;
    EXPECT_EQ(WEXITSTATUS(*status), 143) << out;
    EXPECT_TRUE(Has(out, "zorv demo: stopped by SIGTERM during the client run")) << out;
    EXPECT_TRUE(Has(testsupport::ReadFile(data / "d" / "log.txt"), "stopped by SIGTERM"));
    EXPECT_FALSE(Listening(gamePort)) << "zorv serve outlived the demo";
}

}  // namespace
