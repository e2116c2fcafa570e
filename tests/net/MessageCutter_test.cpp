/*
 * Pushes hand-made server frames into a CircularBuffer and has CutMessages take them out whole for
 * a LuaPBChannel, whose callback stores the deciphered payload. The tests compare what was
 * delivered, what CutMessages returned and how many bytes stayed in the ring. They cover frames
 * arriving in pieces, the limit on messages per call, and prefixes that are incomplete or
 * impossible.
 */
#include "net/MessageCutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/CircularBuffer.h"
#include "net/LuaPBChannel.h"
#include "net/Rc4.h"
#include "support/LogCapture.h"

namespace {

// A message in the server's direction: prefix, then the payload enciphered with the default key.
std::vector<uint8_t> ServerFrame(const std::string& payload) {
    // The total includes the prefix itself: "2nd" gives 4 + 3 = 7, written as 07 00 00 00. There
    // is no index byte in this direction.
    std::vector<uint8_t> out(4 + payload.size());
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    // Only the bytes after the prefix are enciphered, because the cutter has to read the length
    // before anything is deciphered.
    Rc4::rc4_encrypt(Rc4::key.data(), out.data() + 4, Rc4::keylen, payload.size());
    return out;
}

// The callback captures this, so a Collector must stay where it was built.
struct Collector {
    std::vector<std::string> got;
    Base::LuaPBChannel channel{nullptr, [this](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); }};
};

}  // namespace

TEST(MessageCutter, TwoMessagesSplitAtEveryByteBoundaryArriveWholeAndInOrder) {
    std::vector<uint8_t> stream = ServerFrame("first message");
    const std::vector<uint8_t> second = ServerFrame("2nd");
    stream.insert(stream.end(), second.begin(), second.end());
    // The stream is 17 + 7 = 24 bytes, and cuts at 0 and 24 push an empty half. Cuts at 1 to 3 and
    // 18 to 20 fall inside a prefix, and 17 is the exact border between the messages.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Base::CircularBuffer ring(64);
        Collector c;
        ASSERT_TRUE(ring.Push(stream.data(), static_cast<uint32_t>(cut)));
        Base::CutMessages(ring, &c.channel, 5, false);
        ASSERT_TRUE(ring.Push(stream.data() + cut, static_cast<uint32_t>(stream.size() - cut)));
        Base::CutMessages(ring, &c.channel, 5, false);
        EXPECT_EQ(c.got, (std::vector<std::string>{"first message", "2nd"})) << "cut at " << cut;
        EXPECT_EQ(ring.Length(), 0u);
    }
}

TEST(MessageCutter, BudgetOfFiveLeavesTheRestForTheNextPassUnlessUnbounded) {
    Base::CircularBuffer ring(256);
    for (int i = 0; i < 7; ++i) {
        const auto f = ServerFrame("m" + std::to_string(i));
        ASSERT_TRUE(ring.Push(f.data(), static_cast<uint32_t>(f.size())));
    }
    Collector c;
    EXPECT_EQ(Base::CutMessages(ring, &c.channel, 5, false).result, Base::CutResult::BudgetSpent);
    EXPECT_EQ(c.got.size(), 5u);
    EXPECT_EQ(Base::CutMessages(ring, &c.channel, 5, false).handled, 2);
    EXPECT_EQ(c.got.back(), "m6");

    // The ring is empty again here. With true as the last argument the limit of 5 no longer
    // applies, so one call takes all nine.
    for (int i = 0; i < 9; ++i) {
        const auto f = ServerFrame("x");
        ASSERT_TRUE(ring.Push(f.data(), static_cast<uint32_t>(f.size())));
    }
    EXPECT_EQ(Base::CutMessages(ring, &c.channel, 5, true).handled, 9) << "full-buffer mode takes all";
}

TEST(MessageCutter, PrefixesThatStopShortOrCanNeverComplete) {
    testsupport::LogCapture log;
    // The left column shows what was consumed. A prefix of 3 is smaller than the prefix itself,
    // yet 3 bytes are cut, leaving 5 - 3 = 2, too few for another prefix. Unframeable input stays
    // in the ring untouched.
    const struct {
        std::vector<uint8_t> bytes;
        Base::CutResult result;
        uint32_t left;  // bytes still held afterwards
        const char* logged;
    } cases[] = {
        {{1, 2, 3}, Base::CutResult::Waiting, 3, nullptr},                     // under 4 bytes: nothing
        {{0, 0, 0, 0, 9}, Base::CutResult::Waiting, 5, nullptr},               // prefix 0 stops the pump
        {{9, 0, 0, 0, 1, 2}, Base::CutResult::Waiting, 6, nullptr},            // incomplete: nothing taken
        {{3, 0, 0, 0, 7}, Base::CutResult::Waiting, 2, "Invalid msg[len=3]"},  // cut as 3 bytes, dropped
        {{0xFF, 0xFF, 0xFF, 0x7F}, Base::CutResult::Unframeable, 4, nullptr},
        {{0x00, 0x00, 0x00, 0x80}, Base::CutResult::Unframeable, 4, nullptr},
        {{0x41, 0x00, 0x00, 0x00}, Base::CutResult::Unframeable, 4, nullptr},  // 65 > a ring of 64
    };
    for (const auto& c : cases) {
        log.Clear();
        Base::CircularBuffer ring(64);
        Collector col;
        ASSERT_TRUE(ring.Push(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
        EXPECT_EQ(Base::CutMessages(ring, &col.channel, 5, false).result, c.result);
        EXPECT_EQ(ring.Length(), c.left);
        EXPECT_TRUE(col.got.empty());
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        }
    }
}
