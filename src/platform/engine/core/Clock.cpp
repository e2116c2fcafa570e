/*
 * Keeps local time as ticks of 100 ns counted from 0001-01-01, next to a second count of time
 * since start. In real mode both come from system clocks plus an offset; in manual mode both stand
 * still until moved. Readers use only atomics, while changes of mode or time are serialised by
 * modeLock. The conversions at the end turn ticks into calendar parts or text and back.
 */
#include "platform/engine/core/Clock.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace engine {
namespace {

// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kDaysToUnixEpoch = 719162;
// 719162 days are 62,135,596,800 seconds; the 64-bit day constant comes first so the product is
// computed in 64 bits.
constexpr Ticks kUnixEpochTicks = kDaysToUnixEpoch * 86400 * kTicksPerSecond;

// Days since 1970-01-01 for a Gregorian date. Years are counted from March, which puts the leap
// day last, and grouped in eras of 400 years or 146097 days. 1970-01-01 becomes year 1969, era 4,
// yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years, keeping yoe within 0 to 399: year -1 is era -1, yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0 and February as 11; adding -3 to an unsigned month wraps round to
    // the right value.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and eras.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe so that dividing by 365 gives the year: for 135080 it is
    // (135080 - 92 + 3) / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    y = static_cast<int>(yy + (m <= 2));
}

Ticks RealLocalNow() {
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const int64_t ns = duration_cast<nanoseconds>(sinceEpoch).count();
    const time_t secs = static_cast<time_t>(ns / 1'000'000'000);
    // The zone offset is looked up once per second per thread: localtime_r takes a global lock.
    thread_local time_t cachedSecond = -1;
    thread_local long cachedOffset = 0;
    if (secs != cachedSecond) {
        tm local{};
        localtime_r(&secs, &local);
        cachedOffset = local.tm_gmtoff;
        cachedSecond = secs;
    }
    return kUnixEpochTicks + ns / 100 + static_cast<Ticks>(cachedOffset) * kTicksPerSecond;
}

// The steady clock is not moved by changes to the system time, so elapsed time cannot jump with
// them.
int64_t MonotonicTicks() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

}  // namespace

// Real mode: now = real local time + offset. Manual mode: now = frozen value.
struct Clock::State {
    std::atomic<bool> manual{false};
    std::atomic<Ticks> manualNow{0};
    std::atomic<int64_t> manualRealtime{0};  // ticks since start while manual
    std::atomic<Ticks> offset{0};            // applied in real mode after SetNow / leaving manual mode
    std::atomic<int64_t> realtimeOffset{0};
    int64_t startMonotonic = MonotonicTicks();
    std::mutex modeLock;
};

Clock::Clock() : state_(new State) {}

Clock& Clock::Instance() {
    static Clock clock;
    return clock;
}

Ticks Clock::Now() const {
    // The acquire pairs with the release in SetManual: a reader that sees manual mode also sees
    // the values frozen for it.
    if (state_->manual.load(std::memory_order_acquire)) return state_->manualNow.load(std::memory_order_relaxed);
    return RealLocalNow() + state_->offset.load(std::memory_order_relaxed);
}

double Clock::RealtimeSinceStartup() const {
    int64_t ticks;
    if (state_->manual.load(std::memory_order_acquire)) {
        ticks = state_->manualRealtime.load(std::memory_order_relaxed);
    } else {
        ticks = MonotonicTicks() - state_->startMonotonic + state_->realtimeOffset.load(std::memory_order_relaxed);
    }
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond);
}

void Clock::SetManual(bool manual) {
    std::lock_guard<std::mutex> lock(state_->modeLock);
    if (manual == state_->manual.load()) return;
    if (manual) {
        // The flag is still false, so Now() gives real time, and it takes no lock, so calling it
        // under modeLock cannot deadlock. Both values are stored before the flag is raised.
        state_->manualNow.store(Now());
        state_->manualRealtime.store(MonotonicTicks() - state_->startMonotonic + state_->realtimeOffset.load());
        state_->manual.store(true, std::memory_order_release);
    } else {
        // Time goes on from the frozen value: frozen at 100 s with the real clock at 130 s, the
        // offset becomes -30 s.
        state_->offset.store(state_->manualNow.load() - RealLocalNow());
        state_->realtimeOffset.store(state_->manualRealtime.load() - (MonotonicTicks() - state_->startMonotonic));
        state_->manual.store(false, std::memory_order_release);
    }
}

bool Clock::IsManual() const { return state_->manual.load(std::memory_order_acquire); }

// Fractions of a tick are cut off towards zero.
void Clock::Advance(double seconds) { AdvanceTicks(static_cast<Ticks>(seconds * static_cast<double>(kTicksPerSecond))); }

// Moves the date and the time since start by the same amount, in either mode.
void Clock::AdvanceTicks(Ticks ticks) {
    std::lock_guard<std::mutex> lock(state_->modeLock);
    if (state_->manual.load()) {
        state_->manualNow.fetch_add(ticks);
        state_->manualRealtime.fetch_add(ticks);
    } else {
        state_->offset.fetch_add(ticks);
        state_->realtimeOffset.fetch_add(ticks);
    }
}

// Changes only the date; RealtimeSinceStartup is unaffected.
void Clock::SetNow(Ticks localTicks) {
    std::lock_guard<std::mutex> lock(state_->modeLock);
    if (state_->manual.load()) {
        state_->manualNow.store(localTicks);
    } else {
        state_->offset.store(localTicks - RealLocalNow());
    }
}

// Nothing is checked here: a day past the month's end runs on into the next month, which ParseText
// relies on. 0001-01-01 00:00 gives 0.
Ticks Clock::FromLocal(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysToUnixEpoch;
    return ((days * 86400 + hour * 3600 + minute * 60 + second) * 1000 + millisecond) * kTicksPerMillisecond;
}

Clock::Parts Clock::ToParts(Ticks localTicks) {
    Parts p{};
    const int64_t totalMs = localTicks / kTicksPerMillisecond;
    int64_t days = totalMs / 86'400'000;
    int64_t msOfDay = totalMs % 86'400'000;
    // Division truncates towards zero, so -1 ms gives day 0 and remainder -1; this turns it into
    // 23:59:59.999 of the day before.
    if (msOfDay < 0) {
        msOfDay += 86'400'000;
        --days;
    }
    CivilFromDays(days - kDaysToUnixEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(msOfDay / 3'600'000);
    p.minute = static_cast<int>(msOfDay / 60'000 % 60);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.millisecond = static_cast<int>(msOfDay % 1000);
    return p;
}

std::string Clock::ToText(Ticks localTicks) {
    const Parts p = ToParts(localTicks);
    char buf[48];
    // Month, day and hour are not padded, as in "2026/3/5 7:04:09"; milliseconds are dropped.
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return buf;
}

bool Clock::ParseText(const std::string& text, Ticks& out) {
    // "y/M/d H:mm:ss": six unsigned numbers with exactly these separators, nothing after.
    int v[6];
    const char separators[6] = {'/', '/', ' ', ':', ':', '\0'};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 6; ++i) {
        const auto [next, ec] = std::from_chars(p, end, v[i]);
        // from_chars accepts a minus sign, and "-0" would pass the range checks below. At the end
        // of the text ec is already set, so *p is not read there.
        if (ec != std::errc() || next == p || *p == '-' || *p == '+') return false;
        p = next;
        if (i < 5) {
            if (p == end || *p != separators[i]) return false;
            ++p;
        }
    }
    if (p != end) return false;
    const int y = v[0], mo = v[1], d = v[2], h = v[3], mi = v[4], s = v[5];
    // Hour, minute and second need only an upper limit, as signs were refused above.
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    // 2026/2/30 runs on to 3/2, so the day comes back as 2 and not 30, and the text is refused
    // with out untouched.
    const Ticks t = FromLocal(y, mo, d, h, mi, s);
    if (ToParts(t).day != d) return false;  // 2026/2/30 and the like
    out = t;
    return true;
}

}  // namespace engine
