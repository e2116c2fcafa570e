#pragma once
// The development room server's shaping settings: what it does to the datagrams it sends, so
// that clients can be tried against a network that loses, repeats, delays and reorders
// (RoomShaper.h applies them). All zero: datagrams leave at once, unchanged.
#include <cstdint>
#include <optional>
#include <string>

namespace serve {

struct RoomShaping {
    double dropPercent = 0;
    double duplicatePercent = 0;
    bool reorder = false;
    int delayMs = 0;
    int jitterMs = 0;
    uint64_t seed = 1;

    bool Active() const { return dropPercent > 0 || duplicatePercent > 0 || delayMs > 0 || jitterMs > 0; }
};

// Why the settings cannot be used (a line for the user), or nothing: percentages 0..100, delay and
// jitter 0..60000 ms, and --reorder only with jitter to reorder by.
std::optional<std::string> CheckRoomShaping(const RoomShaping& shaping);

}  // namespace serve
