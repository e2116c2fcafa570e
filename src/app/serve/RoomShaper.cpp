/*
 * Decides for each outgoing datagram whether it is lost, doubled or held back. Send either passes
 * a copy straight to the given function or queues it by due time; the caller sleeps until NextDue
 * and calls Flush to release what is ready. Time comes in as an argument.
 */
#include "app/serve/RoomShaper.h"

#include <cmath>
#include <utility>

namespace serve {

namespace {

constexpr int kMaxDelayMs = 60000;

bool IsPercent(double value) { return std::isfinite(value) && value >= 0 && value <= 100; }

}  // namespace

std::optional<std::string> CheckRoomShaping(const RoomShaping& shaping) {
    if (!IsPercent(shaping.dropPercent)) return "--drop must be a percentage from 0 to 100";
    if (!IsPercent(shaping.duplicatePercent)) return "--duplicate must be a percentage from 0 to 100";
    if (shaping.delayMs < 0 || shaping.delayMs > kMaxDelayMs) return "--delay must be 0 to 60000 ms";
    if (shaping.jitterMs < 0 || shaping.jitterMs > kMaxDelayMs) return "--jitter must be 0 to 60000 ms";
    if (shaping.reorder && shaping.jitterMs == 0) return "--reorder needs --jitter: datagrams are reordered by their jitter";
    return std::nullopt;
}

RoomShaper::RoomShaper(RoomShaping shaping) : _shaping(shaping), _random(shaping.seed) {}

// The draw lies in [0, 100), so 25 hits for draws below 25 and 100 hits every time. At 0 nothing
// is drawn from the random stream.
bool RoomShaper::Chance(double percent) {
    if (percent <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 100.0)(_random) < percent;
}

RoomShaper::Clock::duration RoomShaper::DrawDelay() {
    auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(_shaping.delayMs));
    if (_shaping.jitterMs > 0) {
        const double jitter = std::uniform_real_distribution<double>(0.0, static_cast<double>(_shaping.jitterMs))(_random);
        delay += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(jitter));
    }
    return delay;
}

void RoomShaper::Send(const Base::IPEndPoint& to, const uint8_t* bytes, size_t length, Clock::time_point now,
                      const SendFunction& send) {
    if (!_shaping.Active()) {
        send(to, bytes, length);
        return;
    }
    if (Chance(_shaping.dropPercent)) {
        ++_dropped;
        return;
    }
    const int copies = Chance(_shaping.duplicatePercent) ? 2 : 1;
    if (copies == 2) ++_duplicated;
    for (int copy = 0; copy < copies; ++copy) {
        Clock::time_point due = now + DrawDelay();
        if (!_shaping.reorder) {
            // If the previous copy to this endpoint is due at 100 ms and this one draws 80, it is
            // raised to 100; _order then settles the tie.
            Clock::time_point& last = _lastDue[to.ToString()];
            if (due < last) due = last;
            last = due;
        }
        // A non-empty queue may hold earlier datagrams that are already due, and sending directly
        // would overtake them.
        if (due <= now && _queue.empty()) {
            send(to, bytes, length);
            continue;
        }
        // The bytes are copied because the caller may reuse its buffer before the due time.
        _queue.push({due, _order++, to, std::vector<uint8_t>(bytes, bytes + length)});
    }
}

void RoomShaper::Flush(Clock::time_point now, const SendFunction& send) {
    while (!_queue.empty() && _queue.top().due <= now) {
        // next refers into the queue, so pop waits until send has returned, and send must not
        // queue anything itself.
        const Pending& next = _queue.top();
        send(next.to, next.bytes.data(), next.bytes.size());
        _queue.pop();
    }
}

std::optional<RoomShaper::Clock::time_point> RoomShaper::NextDue() const {
    if (_queue.empty()) return std::nullopt;
    return _queue.top().due;
}

}  // namespace serve
