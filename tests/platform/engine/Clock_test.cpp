/*
 * Checks the engine's one shared clock in both its modes, and the conversions between tick counts,
 * calendar parts and text. A tick is 100 nanoseconds, counted from the start of year 1. The first
 * test switches the shared instance to manual and back again, so it ends with the clock running.
 */
#include "platform/engine/core/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using engine::Clock;

TEST(Clock, ManualModeStandsStillUntilAdvancedAndResumesWhereItStood) {
    Clock& clock = Clock::Instance();
    clock.SetManual(true);
    const engine::Ticks frozen = clock.Now();
    const double startup = clock.RealtimeSinceStartup();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.Now(), frozen);
    clock.Advance(1.5);
    EXPECT_EQ(clock.Now(), frozen + 15'000'000);
    EXPECT_DOUBLE_EQ(clock.RealtimeSinceStartup(), startup + 1.5);

    // The running clock goes on from the advanced value instead of jumping to system time. The
    // one-second upper bound leaves room for a slow machine.
    clock.SetManual(false);
    const engine::Ticks resumed = clock.Now();
    EXPECT_GE(resumed, frozen + 15'000'000);
    EXPECT_LT(resumed, frozen + 15'000'000 + engine::kTicksPerSecond);  // not the 20 ms it slept... nor more
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(clock.Now(), resumed);
}

TEST(Clock, CalendarConversionsAndTextForm) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* text;
    };
    // Month, day and hour are written without padding, minutes and seconds with two digits. The
    // rows include a leap day, tick zero and the last second before 1970.
    const Case cases[] = {
        {2026, 12, 22, 18, 49, 5, "2026/12/22 18:49:05"},
        {2024, 2, 29, 0, 0, 0, "2024/2/29 0:00:00"},
        {1, 1, 1, 0, 0, 0, "1/1/1 0:00:00"},
        {1969, 12, 31, 23, 59, 59, "1969/12/31 23:59:59"},
    };
    for (const Case& c : cases) {
        const engine::Ticks t = Clock::FromLocal(c.y, c.mo, c.d, c.h, c.mi, c.s);
        const Clock::Parts p = Clock::ToParts(t);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.mo);
        EXPECT_EQ(p.day, c.d);
        EXPECT_EQ(p.hour, c.h);
        EXPECT_EQ(p.second, c.s);
        EXPECT_EQ(Clock::ToText(t), c.text);
        engine::Ticks parsed = 0;
        ASSERT_TRUE(Clock::ParseText(c.text, parsed)) << c.text;
        EXPECT_EQ(parsed, t);
    }
    EXPECT_EQ(Clock::FromLocal(1, 1, 1, 0, 0, 0), 0);
    // Unix epoch in this calendar, as the system's date-time ticks count it.
    EXPECT_EQ(Clock::FromLocal(1970, 1, 1, 0, 0, 0), 621355968000000000);
}

TEST(Clock, TextThatDoesNotParse) {
    for (const char* bad : {"", "2026/2/30 1:00:00", "2026/13/1 0:00:00", "2026/12/22 24:00:00", "2026/12/22",
                            "2026-12-22 18:49:00", "2026/12/22 18:49:00 ", "-1/1/1 0:00:00",
                            "99999999999999999999/1/1 0:00:00", "2026/12/22 18:49:+5"}) {
        // A failed parse must leave the output as it was; 42 is there to show any write.
        engine::Ticks t = 42;
        EXPECT_FALSE(Clock::ParseText(bad, t)) << bad;
        EXPECT_EQ(t, 42);
    }
}

}  // namespace
