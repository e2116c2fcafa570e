// Console mode: before Init, and after an Init that must keep it (drive-letter path).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "log/Debugger.h"
#include "platform/engine/core/Console.h"
#include "support/TempDir.h"

namespace {

struct Seen {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> messages;
};

TEST(DebuggerConsole, BeforeInitMessagesGoToTheConsoleOnlyAndDriveLetterInitKeepsIt) {
    Seen console;
    const int id = engine::Console::AddLogListener([&](const std::string& text, const std::string&, int type) {
        std::lock_guard<std::mutex> guard(console.lock);
        console.messages.emplace_back(type, text);
    });
    engine::Console::SetEcho(false);
    std::vector<std::pair<int, std::string>> callbacks;
    Debugger::SetLogCallback([&](const std::string& m, const std::string&, int t) { callbacks.emplace_back(t, m); });

    Debugger::Log("hello");
    Debugger::Log("quiet", false);
    Debugger::LogWarning("careful");
    Debugger::LogError("broken");
    Debugger::LogAssertion("not shown on the console");
    Debugger::LogColor("FF0000FF", "red");

    // Until Init the facade counts as running in the editor, so console text carries colour tags.
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "<color=#00FF00FF>hello</color>"}, {3, "<color=#FFFFFFFF>quiet</color>"}, {2, "careful"},
        {0, "broken"},                         {3, "<color=#FF0000FF>red</color>"},
    };
    EXPECT_EQ(console.messages, expected);
    const std::vector<std::pair<int, std::string>> expectedCallbacks = {
        {3, "hello"}, {3, "quiet"}, {2, "careful"}, {0, "broken"}, {1, "not shown on the console"}, {3, "red"}};
    EXPECT_EQ(callbacks, expectedCallbacks);

    testsupport::TempDir dir;
    int errors = 0;
    for (const char* drivePath : {"C:/logs", "d:\\logs"}) {
        Debugger::Init(drivePath, [&] { ++errors; });
        EXPECT_TRUE(Debugger::HasInit());
        EXPECT_TRUE(Debugger::IsConsoleMode()) << drivePath;
    }
    // The error callback of the first Init is kept; the second Init changed nothing.
    Debugger::LogError("after init");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(console.messages.back(), std::make_pair(0, std::string("after init")));
    engine::Console::RemoveLogListener(id);
}

}  // namespace
