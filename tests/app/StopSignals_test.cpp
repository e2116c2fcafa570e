// A stop signal quits a running client in order. The audio device's SDL leaves the stop signals
// alone; the handler only records the signal, for one delivery; and the real `zorv run`, booted
// with its game scene playing music, is gone within 2 s of SIGTERM or SIGINT, with the signal's
// exit status, the scripts ended, the settings saved and the run's closing record written.
// `zorv serve` ends with the same statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "ZorvCommand.h"
#include "app/StopSignals.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/mixer/System.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitUntil;
using zorvcommand::ZorvChild;

void (*HandlerOf(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(StopSignals, TheAudioDeviceLeavesTheStopSignalsAlone) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    mixer::System* system = nullptr;
    ASSERT_EQ(mixer::System::Create(&system), mixer::Result::Ok);
    ASSERT_EQ(system->SetOutput(mixer::OutputType::Auto), mixer::Result::Ok);
    ASSERT_EQ(system->Init(8), mixer::Result::Ok);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    system->Release();
}

TEST(StopSignals, TheHandlerRecordsOneSignalAndThenStepsAside) {
    StopSignals::Install();
    EXPECT_EQ(StopSignals::Received(), 0);
    std::raise(SIGTERM);
    EXPECT_EQ(StopSignals::Received(), SIGTERM);
    EXPECT_EQ(StopSignals::ExitStatus(SIGTERM), 143);
    EXPECT_EQ(StopSignals::ExitStatus(SIGINT), 130);
    // A second SIGTERM would now end the process as by default; SIGINT still has its delivery.
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
}

TEST(StopSignals, ABootedClientPlayingMusicQuitsInOrderWithinTwoSeconds) {
    const fs::path package = zorvcommand::BuildDir() / "demo" / "v1" / "package.zpk";
    ASSERT_TRUE(fs::exists(package)) << package;
    struct Case {
        int signal;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGTERM, 143, "SIGTERM"}, Case{SIGINT, 130, "SIGINT"}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir data;
        // A configured gateway takes the scripts to the game scene, which starts the music; nothing
        // listens there, so the update keeps failing meanwhile, as on a phone without a server.
        auto& store = engine::StoredSettings::Instance();
        ASSERT_TRUE(store.Open(data.str()));
        store.SetString("demo.gateway", "http://127.0.0.1:1/gateway.txt");
        ASSERT_TRUE(store.Save());
        store.Close();

        const fs::path output = data / "out.txt";
        ZorvChild client({"run", "--package", package.string(), "--data", data.str(), "--dialog", "cancel"}, output);
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(data / "log.txt").find("[demo] music playing") != std::string::npos; }, 20s))
            << testsupport::ReadFile(output);

        client.Signal(c.signal);
        const auto status = client.WaitExit(2s * testsupport::kSanitizerSlowdown);
        ASSERT_TRUE(status) << "still running " << 2 * testsupport::kSanitizerSlowdown << " s after " << c.name;
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal itself\n" << testsupport::ReadFile(output);
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << testsupport::ReadFile(output);

        const std::string out = testsupport::ReadFile(output);
        EXPECT_NE(out.find("settings saved"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("zorv run: stopped by ") + c.name), std::string::npos) << out;
        // The scripts ended, then the run's closing record was written. (A transfer still in flight
        // on a download thread may log its end after it.)
        const std::string log = testsupport::ReadFile(data / "log.txt");
        const size_t ended = log.find("[demo] EndGame");
        ASSERT_NE(ended, std::string::npos) << log;
        EXPECT_NE(log.find(std::string(" frames, stopped by ") + c.name, ended), std::string::npos) << log;
    }
}

TEST(StopSignals, ZorvServeEndsWithTheSignalsStatus) {
    struct Case {
        int signal;  // 0: none, the time runs out
        int status;
    };
    for (const Case& c : {Case{SIGTERM, 143}, Case{SIGINT, 130}, Case{0, 0}}) {
        SCOPED_TRACE(c.signal);
        testsupport::TempDir temp;
        const fs::path output = temp / "out.txt";
        ZorvChild serve({"serve", "--seconds", c.signal ? "30" : "0.2"}, output);
        ASSERT_TRUE(serve.started());
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(output).find("udp ") != std::string::npos; }, 10s))
            << testsupport::ReadFile(output);
        if (c.signal) serve.Signal(c.signal);
        const auto status = serve.WaitExit(5s);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status)) << testsupport::ReadFile(output);
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << testsupport::ReadFile(output);
    }
}

}  // namespace
