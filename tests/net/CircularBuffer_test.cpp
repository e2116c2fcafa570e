/*
 * Checks a byte ring that one thread fills with Push while another empties it with Fetch. Both
 * calls are all or nothing: a Push that does not fit copies no bytes, and a Fetch of more than is
 * held returns an empty stream. DoPeek and the typed peeks read from the front and leave the bytes
 * in place. The tests start with capacity and limits on one thread, go on to data that crosses the
 * ring's end, and finish with two threads at once.
 */
#include "net/CircularBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using Base::CircularBuffer;

// Zero gives 2 although 1 stays 1. Above 2^31 the next power no longer fits in 32 bits, so the
// result is held at 2^31, less than was asked for.
TEST(CircularBuffer, CapacityIsRoundedUpToAPowerOfTwo) {
    const struct {
        uint32_t asked, got;
    } cases[] = {{1000, 1024}, {0, 2}, {1, 1}, {2, 2}, {3, 4}, {1u << 20, 1u << 20}, {(1u << 20) + 1, 1u << 21},
                 {(1u << 31) - 1, 1u << 31}, {(1u << 31) + 1, 1u << 31}, {0xFFFFFFFFu, 1u << 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(CircularBuffer::RoundCapacity(c.asked), c.got) << c.asked;
    }
    CircularBuffer ring(1000);
    EXPECT_EQ(ring.Capacity(), 1024u);
    EXPECT_EQ(ring.Space(), 1024u);
}

// The whole capacity can be used, with no slot kept free to tell full from empty: after 10 bytes,
// 7 more are refused, while 6 fill the ring to 16.
TEST(CircularBuffer, PushOfExactlyTheFreeSpaceSucceedsOneMoreCopiesNothing) {
    CircularBuffer ring(16);
    std::vector<uint8_t> bytes(17, 7);
    ASSERT_TRUE(ring.Push(bytes.data(), 10));
    EXPECT_FALSE(ring.Push(bytes.data(), 7));
    EXPECT_EQ(ring.Length(), 10u);
    EXPECT_TRUE(ring.Push(bytes.data(), 6));
    EXPECT_EQ(ring.Space(), 0u);
    EXPECT_FALSE(ring.Push(bytes.data(), 1));
    EXPECT_EQ(ring.Length(), 16u);
}

TEST(CircularBuffer, BytesStraddlingTheEndComeBackWholeAndInOrderAtEveryOffset) {
    // Every start offset of a 16-byte ring, with lengths that wrap and lengths that do not.
    for (uint32_t start = 0; start < 16; ++start) {
        for (uint32_t len = 1; len <= 16; ++len) {
            CircularBuffer ring(16);
            std::vector<uint8_t> filler(start, 0xEE);
            // Pushing and fetching filler moves the start without leaving data behind. With start
            // 12 and length 8, the bytes land at 12 to 15 and then 0 to 3. For start 0 this also
            // covers a push and a fetch of nothing.
            ASSERT_TRUE(ring.Push(filler.data(), start));
            ASSERT_EQ(ring.Fetch(static_cast<int32_t>(start)).Length(), start);
            std::vector<uint8_t> data(len);
            for (uint32_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i + 1);
            ASSERT_TRUE(ring.Push(data.data(), len));
            const Base::MemoryStream& peeked = ring.DoPeek(static_cast<int32_t>(len));
            ASSERT_EQ(peeked.Length(), len);
            EXPECT_EQ(peeked.Position(), 0u);
            EXPECT_EQ(std::memcmp(peeked.Data(), data.data(), len), 0) << start << "/" << len;
            EXPECT_EQ(ring.Length(), len) << "peek takes nothing";
            const Base::MemoryStream& fetched = ring.Fetch(static_cast<int32_t>(len));
            EXPECT_EQ(std::memcmp(fetched.Data(), data.data(), len), 0);
            EXPECT_EQ(ring.Length(), 0u);
        }
    }
}

TEST(CircularBuffer, FetchOfMoreThanHeldTakesNothingAndPeeksReadLittleEndian) {
    CircularBuffer ring(8);
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_TRUE(ring.Push(three, 3));
    // PeekInt's 0 looks the same as four zero bytes, so Length has to tell the two apart.
    EXPECT_EQ(ring.PeekInt(), 0) << "fewer than 4 bytes held";
    EXPECT_EQ(ring.PeekUshot(), 0x0201);
    EXPECT_EQ(ring.Fetch(4).Length(), 0u);
    EXPECT_EQ(ring.Fetch(-1).Length(), 0u);
    EXPECT_EQ(ring.Length(), 3u);
    const uint8_t more[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(ring.Push(more, 3));  // wraps: bytes 6, 7, 0
    // This drops 1 and 2 and leaves 03 FF FF FF. With the low byte first that reads 0xFFFFFF03, or
    // -253.
    ring.Fetch(2);
    EXPECT_EQ(ring.PeekInt(), static_cast<int32_t>(0xFFFFFF03u)) << "signed, across the wrap";
    ring.Clear();
    EXPECT_EQ(ring.Length(), 0u);
    EXPECT_EQ(ring.Space(), 8u);
    EXPECT_EQ(ring.DoPeek(1).Length(), 0u);
}

// Each byte's value follows from its place in the stream, so the consumer can check it without
// sharing more than the ring. The values repeat only after 256 bytes, so a shorter loss shows up
// as a mismatch.
TEST(CircularBuffer, OneProducerAndOneConsumerOnTwoThreadsKeepEveryByteInOrder) {
    CircularBuffer ring(1024);
    constexpr uint32_t kTotal = 4u << 20;
    std::atomic<bool> failed{false};
    std::thread producer([&] {
        std::vector<uint8_t> chunk(300);
        uint32_t sent = 0;
        uint32_t size = 1;
        while (sent < kTotal) {
            const uint32_t n = std::min(size, kTotal - sent);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7u);
            while (!ring.Push(chunk.data(), n)) std::this_thread::yield();
            sent += n;
            // Pushes run through 1 to 300 bytes and fetches through 1 to 257, so the two sides
            // keep meeting at different offsets.
            size = size % 300 + 1;
        }
    });
    uint32_t got = 0;
    int32_t want = 1;
    while (got < kTotal && !failed) {
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(want), kTotal - got));
        const Base::MemoryStream& s = ring.Fetch(n);
        // At least one byte is asked for here, so an empty stream can only mean that fewer than n
        // bytes have arrived yet.
        if (s.Length() == 0) {
            std::this_thread::yield();
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (s.Data()[i] != static_cast<uint8_t>((got + static_cast<uint32_t>(i)) * 7u)) failed = true;
        }
        got += static_cast<uint32_t>(n);
        want = want % 257 + 1;
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(got, kTotal);
    EXPECT_EQ(ring.Length(), 0u);
}
