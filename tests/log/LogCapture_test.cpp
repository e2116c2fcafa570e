// The tests' shared log capture: it gives back the facade's callback slot and the console's printing
// as it found them, and it survives messages logged on other threads while it ends.
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log/Debugger.h"
#include "platform/engine/core/Console.h"
#include "support/WaitUntil.h"

namespace {

using testsupport::LogCapture;
using testsupport::LogSource;

TEST(LogCapture, NestedCapturesHandTheFacadeSlotBackInTurn) {
    std::vector<std::string> before;  // what the process had installed
    Debugger::SetLogCallback([&](const std::string& m, const std::string&, int) { before.push_back(m); });
    engine::Console::SetEcho(true);
    {
        LogCapture outer;
        {
            LogCapture inner;
            Debugger::LogWarning("to the inner one");
            EXPECT_EQ(inner.Texts(LogCapture::kWarning), std::vector<std::string>{"to the inner one"});
        }
        Debugger::LogError("to the outer one");
        EXPECT_EQ(outer.Take(), (std::vector<std::pair<int, std::string>>{{LogCapture::kError, "to the outer one"}}));
        EXPECT_FALSE(engine::Console::SetEcho(false)) << "quiet while a capture lives";
    }
    EXPECT_TRUE(engine::Console::SetEcho(false)) << "the printing is back as it was";
    Debugger::Log("to the process's own callback");
    EXPECT_EQ(before, std::vector<std::string>{"to the process's own callback"});
    Debugger::SetLogCallback(nullptr);
}

TEST(LogCapture, ConsoleCaptureHearsTheEngineAndLeavesTheFacadeSlotAlone) {
    LogCapture facade;
    {
        LogCapture console(LogSource::Console);
        engine::Console::LogWarning("engine warning");
        engine::Console::LogError("engine error one");
        engine::Console::LogError("engine error two");
        EXPECT_EQ(console.Count(LogCapture::kError), 2u);
        EXPECT_EQ(console.Count("engine"), 3u);
        EXPECT_TRUE(console.Has(LogCapture::kWarning, "warning"));
        EXPECT_FALSE(console.Has(LogCapture::kError, "warning"));
        EXPECT_EQ(console.Last(LogCapture::kError), "engine error two");
        EXPECT_EQ(console.Last(LogCapture::kException), "");
        EXPECT_EQ(console.Take(LogCapture::kError), (std::vector<std::string>{"engine error one", "engine error two"}));
        EXPECT_EQ(console.Count(), 0u) << "Take empties the capture";
    }
    Debugger::LogWarning("after the console capture");
    EXPECT_EQ(facade.Texts(), std::vector<std::string>{"after the console capture"});
}

// Captures come and go while other threads log at both places; a listener that is still running as
// its capture ends must not write into a destroyed one (a sanitizer build shows it).
TEST(LogCapture, EndsSafelyWhileOtherThreadsLog) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int i = 0; i < 3; ++i) {
        loggers.emplace_back([&stop] {
            while (!stop.load()) {
                Debugger::LogWarning("busy");
                engine::Console::LogWarning("busy");
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        LogCapture capture(i % 2 == 0 ? LogSource::Facade : LogSource::Console);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.Count() > 0; }));
    }
    stop = true;
    for (auto& t : loggers) t.join();
}

}  // namespace
