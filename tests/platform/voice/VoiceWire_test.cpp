// The voice service's authentication buffers and frames: what the server trusts and what it cuts
// out of a stream.
#include <gtest/gtest.h>

#include "platform/voice/AuthBuffer.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/Wire.h"

namespace {

using namespace voice;

const std::string kKey = "00112233aabbccdd";
// A fixed time handed to VerifyAuthBuffer, so that expiry does not depend on the clock of the
// machine running the tests.
constexpr uint64_t kNow = 1'800'000'000;

TEST(AuthBuffer, CarriesItsClaimsWhenSignedWithTheKeyAndUnexpired) {
    const auto buffer = MakeAuthBuffer(1400, "57", "alice", kKey, kNow + 60);
    const auto claims = VerifyAuthBuffer(buffer, kKey, kNow);
    ASSERT_TRUE(claims) << claims.message();
    EXPECT_EQ(claims->appId, 1400u);
    EXPECT_EQ(claims->room, "57");
    EXPECT_EQ(claims->user, "alice");
    EXPECT_EQ(claims->expiry, kNow + 60);
    // No room: the voice messages' buffer.
    EXPECT_EQ(VerifyAuthBuffer(MakeAuthBuffer(1400, "", "alice", kKey, kNow + 1), kKey, kNow)->room, "");
}

TEST(AuthBuffer, RefusesForgedExpiredAndBrokenBuffers) {
    const auto good = MakeAuthBuffer(1400, "57", "alice", kKey, kNow + 60);
    auto otherUser = good;
    // Flipping the lowest bit turns alice into alicd. The length stays the same, so the buffer
    // still parses and it is the signature check that has to catch it.
    otherUser[good.size() - 33] ^= 1;  // the user ID's last byte, signature unchanged
    auto truncated = good;
    truncated.pop_back();
    // The cases fix the order of the checks. A buffer is malformed before its signature matters,
    // and a bad signature is reported even when the buffer has also expired. Expiry is exclusive:
    // a buffer made for kNow + 60 is already refused at exactly kNow + 60.
    struct Case {
        const char* what;
        std::vector<uint8_t> buffer;
        std::string key;
        uint64_t now;
        int code;
    } cases[] = {
        {"a wrong key", good, "ffffffffffffffff", kNow, kErrAuthBadKey},
        {"expired", good, kKey, kNow + 60, kErrAuthExpired},
        {"expired and a wrong key", good, "ffffffffffffffff", kNow + 61, kErrAuthBadKey},
        {"a changed user", otherUser, kKey, kNow, kErrAuthBadKey},
        {"truncated", truncated, kKey, kNow, kErrAuthMalformed},
        {"empty", {}, kKey, kNow, kErrAuthMalformed},
        {"other bytes", std::vector<uint8_t>(80, 'Z'), kKey, kNow, kErrAuthMalformed},
    };
    for (const auto& c : cases) {
        const auto claims = VerifyAuthBuffer(c.buffer, c.key, c.now);
        ASSERT_FALSE(claims) << c.what;
        EXPECT_EQ(claims.code(), c.code) << c.what << ": " << claims.message();
    }
}

TEST(AuthBuffer, RoomAndAppIdsAreStrictDecimalNumbers) {
    uint32_t v = 0;
    // 4294967295 is the largest 32-bit value. The list below holds the next number up, which must
    // be refused and not wrap to 0, along with signs, spaces and trailing letters.
    EXPECT_TRUE(ParseDecimal32("4294967295", v));
    EXPECT_EQ(v, 4294967295u);
    for (const char* bad : {"", "abc", "12a", "-5", " 7", "4294967296", "99999999999"}) {
        EXPECT_FALSE(ParseDecimal32(bad, v)) << bad;
    }
}

TEST(VoiceWire, FramesSurviveAStreamCutAnywhere) {
    std::vector<uint8_t> stream = wire::FrameWriter(wire::FrameType::EnterResult).I32(-7).Text("why").Finish();
    const auto second = wire::FrameWriter(wire::FrameType::VoiceFrame)
                            .Text("bob")
                            .Bytes(std::vector<uint8_t>{1, 2, 3})
                            .Finish();
    stream.insert(stream.end(), second.begin(), second.end());
    // Piece sizes run from single bytes, which split the length field and the body alike, up to
    // the whole stream, where one Append brings both frames. That is why Next is called until it
    // yields nothing.
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        wire::FrameCutter cutter;
        std::vector<wire::Frame> frames;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be shorter than the others, hence the min.
            cutter.Append(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            while (auto f = cutter.Next()) frames.push_back(std::move(*f));
        }
        ASSERT_EQ(frames.size(), 2u) << "pieces of " << piece;
        wire::BodyReader first(frames[0].body);
        EXPECT_EQ(first.I32(), -7);
        EXPECT_EQ(first.Text(), "why");
        // Done holds only once the whole body has been read, so this also catches stray bytes
        // after the last field.
        EXPECT_TRUE(first.Done());
        wire::BodyReader voice(frames[1].body);
        EXPECT_EQ(voice.Text(), "bob");
        EXPECT_EQ(voice.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_TRUE(voice.Done());
    }
}

TEST(VoiceWire, RefusesImpossibleLengthsAndShortBodies) {
    // Zero and one above the maximum are the nearest lengths outside the allowed range.
    for (const uint32_t length : {0u, wire::kMaxFrameBytes + 1}) {
        wire::FrameCutter cutter;
        // The length travels as four bytes, lowest first, and is followed here by a type byte.
        const uint8_t header[] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24), 1};
        cutter.Append(header);
        EXPECT_FALSE(cutter.Next()) << length;
        // Next also yields nothing when a frame is merely incomplete; broken() tells the two
        // apart. The length alone decides, as no body was ever appended.
        EXPECT_TRUE(cutter.broken()) << length;
    }
    // A byte string that claims more than the body holds.
    const std::vector<uint8_t> body = {200, 0, 0, 0, 1, 2};
    // The first four bytes read as a length of 200, but only two bytes follow.
    wire::BodyReader r(body);
    EXPECT_TRUE(r.Bytes().empty());
    // An empty result could be a genuine empty string, so a reader has to look at ok() to learn
    // that the read failed.
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.Done());
}

}  // namespace
