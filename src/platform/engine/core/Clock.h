#pragma once
// The engine's clock: wall-clock date-time and real time since start.
//
// Date-times are 100-nanosecond ticks of local time counted from 0001-01-01 00:00:00, the
// system's date-time form. In manual mode the wall clock stands still until a caller (a test,
// a non-real-time run) moves it with Advance or SetNow; the frame loop reads frame time from the
// same clock, so timers and frames agree. Safe to read from any thread.
#include <cstdint>
#include <string>

namespace engine {

using Ticks = int64_t;
constexpr Ticks kTicksPerSecond = 10'000'000;
constexpr Ticks kTicksPerMillisecond = 10'000;

class Clock {
public:
    static Clock& Instance();

    // Local date-time now.
    Ticks Now() const;
    // Seconds since the clock was created (or since manual mode began, plus manual advances).
    double RealtimeSinceStartup() const;

    // Manual mode: time only moves through Advance/SetNow. Entering it freezes the clock at the
    // current instant; leaving it resumes real time from where it stood.
    void SetManual(bool manual);
    bool IsManual() const;
    void Advance(double seconds);
    void AdvanceTicks(Ticks ticks);
    void SetNow(Ticks localTicks);

    // Local date-time ticks for a broken-down local time (month 1-12).
    static Ticks FromLocal(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
    // Broken-down local time of a tick value.
    struct Parts {
        int year, month, day, hour, minute, second, millisecond;
    };
    static Parts ToParts(Ticks localTicks);
    // "yyyy/M/d H:mm:ss", the default date-time text form, and its parser (false when it does not parse).
    static std::string ToText(Ticks localTicks);
    static bool ParseText(const std::string& text, Ticks& out);

private:
    Clock();
    struct State;
    State* state_;
};

}  // namespace engine
