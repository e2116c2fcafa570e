/*
 * Passes bytes from a producer to a consumer through a ring whose counters run on freely and are
 * masked only to index the buffer. Push copies first and then publishes its counter; DoPeek copies
 * into the shared stream, and Fetch builds on it and then releases the bytes. PeekInt and
 * PeekUshot go through PeekBytes into small local arrays.
 */
#include "net/CircularBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "log/Debugger.h"

namespace Base {

// For example, 8 stays 8, 5 becomes 8 and 3,000,000,000 becomes 2^31. The upper limit is tested
// before bit_ceil, whose behaviour is undefined when the result does not fit the type.
uint32_t CircularBuffer::RoundCapacity(uint32_t capacity) {
    if (IsPowerOf2(capacity)) return capacity;
    if (capacity == 0) return 2;
    // 2^(floor(log2 n) + 1), in integers: a floating-point logarithm misrounds just below powers of two.
    if (capacity > (1u << 31)) return 1u << 31;
    return std::bit_ceil(capacity);
}

CircularBuffer::CircularBuffer(uint32_t capacity)
    : _size(RoundCapacity(capacity)), _buf(new uint8_t[_size]()), _stream(_size) {
    if (capacity > (1u << 31)) {
        Debugger::LogWarning("CircularBuffer capacity " + std::to_string(capacity) + " held to 2^31");
    }
}

bool CircularBuffer::Push(const uint8_t* bytes, uint32_t len) {
    if (len == 0) return true;
    const uint32_t w = _write.load(std::memory_order_relaxed);
    // The remembered read counter can only lag, so it may understate the free space but never
    // overstate it. The subtraction survives wrapping: with size 8, w = 2 and _readSeen = 2^32 -
    // 2, four bytes are held and four are free.
    if (_size - (w - _readSeen) < len) {
        _readSeen = _read.load(std::memory_order_acquire);
        if (_size - (w - _readSeen) < len) return false;
    }
    const uint32_t at = w & (_size - 1);
    // With size 8, w = 6 and len = 5, two bytes go to indices 6 and 7 and three to indices 0 to 2.
    const uint32_t first = std::min(len, _size - at);
    std::memcpy(_buf.get() + at, bytes, first);
    if (len > first) std::memcpy(_buf.get(), bytes + first, len - first);
    _write.store(w + len, std::memory_order_release);
    return true;
}

void CircularBuffer::CopyOut(uint32_t from, uint8_t* out, uint32_t len) const {
    const uint32_t at = from & (_size - 1);
    const uint32_t first = std::min(len, _size - at);
    std::memcpy(out, _buf.get() + at, first);
    if (len > first) std::memcpy(out + first, _buf.get(), len - first);
}

MemoryStream& CircularBuffer::DoPeek(int32_t len) {
    _stream.SetLength(0);
    if (len <= 0) return _stream;
    const uint32_t n = static_cast<uint32_t>(len);
    const uint32_t r = _read.load(std::memory_order_relaxed);
    if (_writeSeen - r < n) {
        _writeSeen = _write.load(std::memory_order_acquire);
        if (_writeSeen - r < n) return _stream;
    }
    CopyOut(r, _stream.Overwrite(n), n);
    return _stream;
}

MemoryStream& CircularBuffer::Fetch(int32_t len) {
    MemoryStream& s = DoPeek(len);
    // The length is non-zero only if the whole request was copied, so a short ring keeps its
    // bytes.
    if (s.Length() > 0) {
        const uint32_t r = _read.load(std::memory_order_relaxed);
        _read.store(r + static_cast<uint32_t>(s.Length()), std::memory_order_release);
    }
    return s;
}

bool CircularBuffer::PeekBytes(uint8_t* out, uint32_t n) {
    const uint32_t r = _read.load(std::memory_order_relaxed);
    if (_writeSeen - r < n) {
        _writeSeen = _write.load(std::memory_order_acquire);
        if (_writeSeen - r < n) return false;
    }
    CopyOut(r, out, n);
    return true;
}

// PeekInt and PeekUshot read straight from the ring: the pump calls them once per message and the
// stream stays the one of the last fetch.
int32_t CircularBuffer::PeekInt() {
    uint8_t b[4];
    // Four zero bytes also give 0, so a caller that must tell the cases apart needs Length.
    if (!PeekBytes(b, 4)) return 0;
    const uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(v);
}

uint16_t CircularBuffer::PeekUshot() {
    uint8_t b[2];
    if (!PeekBytes(b, 2)) return 0;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void CircularBuffer::Clear() {
    std::memset(_buf.get(), 0, _size);
    _write.store(0, std::memory_order_release);
    _read.store(0, std::memory_order_release);
    // The remembered counters must go back with the real ones: a leftover _writeSeen of 100 would
    // make an empty ring seem to hold 100 bytes.
    _readSeen = 0;
    _writeSeen = 0;
    _stream.SetLength(0);
}

}  // namespace Base
