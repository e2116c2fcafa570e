// The game server's byte stream as the client cuts it: any bytes, in any pieces.
// The first input byte chooses the piece size; the rest is the stream, pushed into a small ring
// with a cut after every piece, the way the receive thread and the frame pump meet.
#include <cstdint>
#include <cstring>

#include "net/CircularBuffer.h"
#include "net/LuaPBChannel.h"
#include "net/MessageCutter.h"
#include "platform/engine/core/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    if (size == 0) return 0;
    const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    ++data;
    --size;
    Base::CircularBuffer ring(256);
    size_t delivered = 0;
    Base::LuaPBChannel channel(nullptr, [&](const uint8_t*, size_t n) {
        if (n + 4 > ring.Capacity()) __builtin_trap();  // a payload longer than any message could be
        delivered += n + 4;
    });
    size_t at = 0;
    while (at < size) {
        const uint32_t n = static_cast<uint32_t>(piece < size - at ? piece : size - at);
        if (!ring.Push(data + at, n)) {
            // A full ring is cut without a budget, as the pump does once it has been full.
            const Base::CutOutcome out = Base::CutMessages(ring, &channel, 5, true);
            if (out.result == Base::CutResult::Unframeable || !ring.Push(data + at, n)) return 0;
        }
        at += n;
        const Base::CutOutcome out = Base::CutMessages(ring, &channel, 5, false);
        if (out.result == Base::CutResult::Unframeable) return 0;
        if (ring.Length() > ring.Capacity()) __builtin_trap();
    }
    if (delivered > size) __builtin_trap();
    return 0;
}
