// File mode: records, the two files, listeners, engine messages, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/Debugger.h"
#include "log/StringBuilderCache.h"
#include "platform/engine/core/Console.h"
#include "support/TempDir.h"

namespace {

// This folder holds both log files for the whole process. The first suite setup creates it and no
// test replaces it, because a second Debugger::Init is ignored and the writers would stay in the
// old folder.
std::unique_ptr<testsupport::TempDir> gDir;
// Atomic because the error callback runs on whichever thread logs the error; the thread test
// raises it from eight workers.
std::atomic<int> gErrors{0};

// What the log callback received, as type and text in order of arrival. Worker threads append to
// it too, so the callback and Clear take the lock.
struct Callbacks {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> seen;
    void Clear() {
        std::lock_guard<std::mutex> guard(lock);
        seen.clear();
    }
};
Callbacks gCallbacks;

class DebuggerFile : public ::testing::Test {
protected:
    // Runs the one Init that counts for this suite. The callbacks installed here use only globals,
    // so they stay valid from test to test, and the early return keeps the folder and writers if
    // the setup runs again.
    static void SetUpTestSuite() {
        if (gDir) return;
        engine::Console::SetEcho(false);
        gDir = std::make_unique<testsupport::TempDir>();
        // Files left by a previous run are gone once the writers exist.
        testsupport::WriteFile(*gDir / "log.txt", "previous run\n");
        // Both old files must be written before Init; the test for a previous run checks that
        // neither text survives it.
        testsupport::WriteFile(*gDir / "error.txt", "previous error\n");
        Debugger::Init(gDir->str(), [] { ++gErrors; });
        Debugger::SetLogCallback([](const std::string& m, const std::string&, int t) {
            std::lock_guard<std::mutex> guard(gCallbacks.lock);
            gCallbacks.seen.emplace_back(t, m);
        });
    }
    // Resets the counters and the callback record but not the files, which keep growing from test
    // to test. A test therefore searches for its own distinct text, and a text that must be absent
    // may not be logged to the file by another test.
    void SetUp() override {
        gCallbacks.Clear();
        gErrors = 0;
        // RecordFormat leaves the frame at 7 or at a larger number if it stops early. The thread
        // test matches exactly eight frame digits, so it relies on this reset.
        Debugger::frameCount = 0;
    }
    // Flushes first, so that records logged just before the call are in the file when it is read.
    static std::string LogText() {
        Debugger::Flush();
        return testsupport::ReadFile(*gDir / "log.txt");
    }
    static std::string ErrorText() {
        Debugger::Flush();
        return testsupport::ReadFile(*gDir / "error.txt");
    }
    static bool Contains(const std::string& haystack, const std::string& needle) {
        return haystack.find(needle) != std::string::npos;
    }
};

TEST_F(DebuggerFile, RecordFormat) {
    struct Case {
        int type;
        int64_t frame;
        const char* tail;
    };
    // The frame is padded to eight digits but never cut: 42 gives 00000042, while 123456789 keeps
    // its nine. Each known tag is padded to twelve characters, so message texts line up.
    const Case cases[] = {
        {0, 42, "-00000042 [ERROR]     Game Init fail!!!\n"},
        {3, 0, "-00000000 [LOG]       Game Init fail!!!\n"},
        {2, 123456789, "-123456789 [WARNING]   Game Init fail!!!\n"},
        {4, 7, "-00000007 [EXCEPTION] Game Init fail!!!\n"},
        {1, 7, "-00000007 [ASSERT]    Game Init fail!!!\n"},
        {9, 7, "-00000007  Game Init fail!!!\n"},  // unknown type: empty tag, both spaces
    };
    const std::regex timeOfDay(R"(^([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}$)");
    for (const Case& c : cases) {
        Debugger::frameCount = c.frame;
        const std::string record = Debugger::GetLogFormat(c.type, "Game Init fail!!!");
        // Must stop the test here: substr(12) throws on a shorter record.
        ASSERT_GE(record.size(), 12u);
        EXPECT_TRUE(std::regex_match(record.substr(0, 12), timeOfDay)) << record;
        EXPECT_EQ(record.substr(12), c.tail);
    }
    EXPECT_STREQ(Debugger::GetTypeStr(-1), "");
}

// A record is one line of valid UTF-8 whatever the message holds: a corrupted file's bytes, a
// multi-line script traceback, control bytes.
TEST_F(DebuggerFile, RecordTextIsOneLineOfValidUtf8) {
    struct Case {
        std::string message;
        std::string text;
    };
    // Each byte that is not part of valid UTF-8 is escaped on its own, so a bad three-byte
    // sequence gives three escapes. C0 AF is a two-byte form of the slash, ED A0 80 would be
    // U+D800 and F4 90 80 80 would be U+110000. Tabs and backslashes pass unchanged. The last
    // message needs its explicit length of 16, or it would end at the NUL.
    const Case cases[] = {
        {"plain ascii \\ and a tab\t", "plain ascii \\ and a tab\t"},
        {"\xC3\xA4 \xE2\x86\x91 \xF0\x9F\x98\x80", "\xC3\xA4 \xE2\x86\x91 \xF0\x9F\x98\x80"},  // valid 2, 3, 4 bytes
        {"bad \xFF byte", "bad \\xFF byte"},
        {"stray \x80 continuation", "stray \\x80 continuation"},
        {"overlong \xC0\xAF slash", "overlong \\xC0\\xAF slash"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
        {"cut short \xE2\x86", "cut short \\xE2\\x86"},
        {"line one\nline two\r\n", "line one\\nline two\\r\\n"},
        {std::string("nul \0 and bell \x07", 16), "nul \\x00 and bell \\x07"},
    };
    for (const Case& c : cases) {
        const std::string record = Debugger::GetLogFormat(3, c.message);
        // The tag is five characters and seven spaces, so the text starts twelve further on.
        // Comparing to the end of the record also proves that exactly one newline follows.
        const size_t text = record.find("[LOG]       ");
        ASSERT_NE(text, std::string::npos) << record;
        EXPECT_EQ(record.substr(text + 12), c.text + "\n") << c.message;
    }

    // The same cleaning has to hold on the way to both files, not just in GetLogFormat.
    Debugger::LogError("damaged \xFF\xFE file\nsecond line");
    for (const std::string& file : {LogText(), ErrorText()}) {
        EXPECT_TRUE(Contains(file, "damaged \\xFF\\xFE file\\nsecond line\n")) << file;
        EXPECT_FALSE(Contains(file, "\xFF"));
    }
}

TEST_F(DebuggerFile, PreviousRunFilesAreGoneAndRecordsAreSeparatedByEmptyLines) {
    Debugger::Log("first");
    Debugger::Log("second");
    const std::string log = LogText();
    EXPECT_FALSE(Contains(log, "previous run"));
    EXPECT_FALSE(Contains(ErrorText(), "previous error"));
    // The record brings one newline and the file shows a second, which makes the empty line.
    // Searching for the second record from this position proves the order as well.
    const size_t first = log.find("first\n\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_TRUE(Contains(log.substr(first), "[LOG]       second\n\n"));
}

TEST_F(DebuggerFile, WhatReachesTheFilesAndTheListeners) {
    // A null C string is logged as the text "null".
    Debugger::Log(static_cast<const char*>(nullptr));
    // The false keeps this message out of log.txt, yet the callback still gets it.
    Debugger::Log("console only", false);
    Debugger::LogWarning("host warning");
    Debugger::LogError("host error");
    Debugger::LogException(std::runtime_error("host exception"));
    Debugger::LogColor("FF0000FF", "coloured");
    const std::string log = LogText(), errors = ErrorText();

    EXPECT_TRUE(Contains(log, "[LOG]       null\n"));
    EXPECT_FALSE(Contains(log, "console only"));
    EXPECT_TRUE(Contains(log, "[WARNING]   host warning\n"));
    EXPECT_FALSE(Contains(errors, "host warning"));
    EXPECT_TRUE(Contains(log, "[ERROR]     host error\n"));
    EXPECT_TRUE(Contains(errors, "[ERROR]     host error\n"));
    EXPECT_TRUE(Contains(errors, "[EXCEPTION] host exception\n"));
    EXPECT_TRUE(Contains(log, "[LOG]       coloured\n"));
    // One for the error and one for the exception; the warning does not count.
    EXPECT_EQ(gErrors.load(), 2);

    const std::vector<std::pair<int, std::string>> expected = {
        {3, "null"}, {3, "console only"}, {2, "host warning"}, {0, "host error"}, {4, "host exception"}, {3, "coloured"}};
    EXPECT_EQ(gCallbacks.seen, expected);
}

TEST_F(DebuggerFile, EngineMessagesAreFiledButNotEchoedToTheLogCallback) {
    engine::Console::LogError("engine error");
    engine::Console::LogWarning("engine warning");
    engine::Console::Log("engine log");
    // A type outside the known ones is dropped from log.txt, although GetLogFormat would give it a
    // record with an empty tag.
    engine::Console::Write(static_cast<engine::LogType>(17), "engine odd type");
    const std::string log = LogText(), errors = ErrorText();
    EXPECT_TRUE(Contains(log, "[ERROR]     engine error\n"));
    EXPECT_TRUE(Contains(errors, "[ERROR]     engine error\n"));
    EXPECT_TRUE(Contains(log, "[WARNING]   engine warning\n"));
    EXPECT_FALSE(Contains(errors, "engine warning"));
    EXPECT_TRUE(Contains(log, "[LOG]       engine log\n"));
    EXPECT_FALSE(Contains(log, "engine odd type"));
    EXPECT_TRUE(gCallbacks.seen.empty());
    // Only the engine error raises the callback, so engine errors count like the host's own.
    EXPECT_EQ(gErrors.load(), 1);
}

TEST_F(DebuggerFile, SecondInitChangesNothing) {
    int other = 0;
    // Neither the new folder nor the new callback may take effect: the error below still counts in
    // gErrors and lands in the first log.txt.
    Debugger::Init((gDir->path() / "elsewhere").string(), [&] { ++other; });
    Debugger::LogError("still here");
    EXPECT_EQ(other, 0);
    EXPECT_EQ(gErrors.load(), 1);
    EXPECT_TRUE(Contains(LogText(), "still here"));
    EXPECT_FALSE(std::filesystem::exists(gDir->path() / "elsewhere"));
}

// Order is promised within a thread only; records of different threads may interleave freely.
TEST_F(DebuggerFile, ThreadsKeepTheirOrderAndRaiseTheErrorCallback) {
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) Debugger::Log("t" + std::to_string(t) + " #" + std::to_string(i));
            Debugger::LogError("worker failure " + std::to_string(t));
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(gErrors.load(), kThreads);

    std::istringstream lines(LogText());
    std::vector<int> next(kThreads, 0);
    std::string line;
    // The thread number is a single digit here, so kThreads may not exceed ten.
    const std::regex record(R"(^.{12}-\d{8} \[LOG\]       t(\d) #(\d+)$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, record)) continue;
        const int t = std::stoi(m[1]), i = std::stoi(m[2]);
        // The next number expected from this thread. A lost, repeated or swapped record fails at
        // the first wrong number; separators, error records and other tests' lines were skipped
        // above.
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
    // Catches records missing at the end of a thread's run, which the check in the loop can't see:
    // each thread must have reached 200.
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

// Buffers are recognised by their storage address. The sizes are well beyond a string's inline
// storage, so moving one keeps its address.
TEST(StringBuilderCache, ReusesOneSmallBufferPerThread) {
    std::string a = StringBuilderCache::Acquire(256);
    a = "some text";
    const char* storage = a.data();
    EXPECT_EQ(StringBuilderCache::GetStringAndRelease(std::move(a)), "some text");
    // A request for 100 is served by the cached buffer of 256, handed out empty.
    std::string b = StringBuilderCache::Acquire(100);
    EXPECT_EQ(b.data(), storage);
    EXPECT_TRUE(b.empty());
    // Taken out of the cache: a second Acquire gets a new buffer.
    std::string c = StringBuilderCache::Acquire(100);
    EXPECT_NE(c.data(), storage);
    StringBuilderCache::Release(std::move(b));
    // Too large to cache.
    std::string big = StringBuilderCache::Acquire(2048);
    // The large request leaves the cached small buffer in place, and releasing the large one
    // doesn't replace it, so the next Acquire gets the first storage again.
    const char* bigStorage = big.data();
    StringBuilderCache::Release(std::move(big));
    std::string d = StringBuilderCache::Acquire(100);
    EXPECT_NE(d.data(), bigStorage);
    EXPECT_EQ(d.data(), storage);
}

}  // namespace
