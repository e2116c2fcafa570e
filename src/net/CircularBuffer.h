#pragma once
// Base::CircularBuffer: a power-of-two byte ring for exactly one producer and one consumer.
//
// Invariants (unsigned 32-bit arithmetic, so both counters may wrap):
//  - held bytes = write - read; free space = size + read - write;
//  - the byte with counter value c lives at buf[c & (size - 1)];
//  - only the producer advances write (Push), only the consumer advances read (Fetch), each with
//    release order after its copy; the other side reads the counter with acquire order. No lock.
//  - every peek and fetch returns the same reusable stream, overwritten by the next one.
// Clear is not concurrent with either side: call it while the producer is stopped.
#include <atomic>
#include <cstdint>
#include <memory>

#include "net/MemoryStream.h"

namespace Base {

class CircularBuffer {
public:
    static constexpr uint32_t kDefaultSize = 1u << 20;

    // A capacity that is 0 or not a power of two is raised to the next power of two (0 gives 2).
    // Requests above 2^31 are held to 2^31, the largest power of two a 32-bit size can name.
    explicit CircularBuffer(uint32_t capacity = kDefaultSize);
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    static uint32_t RoundCapacity(uint32_t capacity);
    static bool IsPowerOf2(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

    // Producer. False, with nothing copied, when fewer than len bytes are free.
    bool Push(const uint8_t* bytes, uint32_t len);

    // Consumer. Empty stream when fewer than len bytes are held (or len is negative); otherwise the
    // next len bytes, positioned at 0. DoPeek leaves them in the ring, Fetch takes them.
    MemoryStream& DoPeek(int32_t len);
    MemoryStream& Fetch(int32_t len);
    // The next 4 (2) bytes as little-endian; 0 while fewer are held.
    int32_t PeekInt();
    uint16_t PeekUshot();

    uint32_t Length() const { return _write.load(std::memory_order_acquire) - _read.load(std::memory_order_acquire); }
    uint32_t length() const { return Length(); }
    uint32_t Space() const { return _size - Length(); }
    uint32_t Capacity() const { return _size; }

    void Clear();

private:
    // Copies len bytes starting at counter value from into out, in at most two pieces.
    void CopyOut(uint32_t from, uint8_t* out, uint32_t len) const;
    // The consumer's view of the next n bytes; false when fewer are held.
    bool PeekBytes(uint8_t* out, uint32_t n);

    uint32_t _size;
    std::unique_ptr<uint8_t[]> _buf;
    // Each side's counter and its last view of the other side's counter share a cache line that
    // the other side only reads: a side reloads the other's counter only when its stale view
    // says there is not enough room (producer) or data (consumer).
    alignas(64) std::atomic<uint32_t> _write{0};
    uint32_t _readSeen = 0;  // producer only
    alignas(64) std::atomic<uint32_t> _read{0};
    uint32_t _writeSeen = 0;  // consumer only
    alignas(64) MemoryStream _stream;
};

}  // namespace Base
