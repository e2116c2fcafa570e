// Rooms of the voice service: the SDK against the development server on loopback. Entering and
// leaving with their completions, members coming and going, refusals with their codes, the server
// going away, and voice from one member's microphone reaching another's speaker.
#include <gtest/gtest.h>

#include <cmath>

#include "VoiceFixture.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/Wire.h"

namespace {

using namespace voicetest;
using voice::RoomQuality;
using voice::wire::kEndpointsEntered;
using voice::wire::kEndpointsLeft;
using Users = std::vector<std::string>;

class VoiceRoom : public VoiceFixture {};

TEST_F(VoiceRoom, MembersSeeEachOtherEnterAndLeave) {
    Recorded ra, rb;
    auto a = Client("alice", ra);
    auto b = Client("bob", rb);
    ASSERT_EQ(a->EnterRoom("57", RoomQuality::Standard, Auth("57", "alice")), voice::kOk);
    // Only alice is polled and only her entry awaited, so she is surely a member before bob asks
    // to enter.
    ASSERT_TRUE(PollUntil({a.get()}, [&] { return !ra.enter.empty(); }));
    EXPECT_EQ(ra.enter[0].first, voice::kOk);
    EXPECT_TRUE(a->inRoom());
    // Nothing arrives before the poll that delivers it.
    ASSERT_EQ(b->EnterRoom("57", RoomQuality::Standard, Auth("57", "bob")), voice::kOk);
    // Both contexts need polling here, since each one hands out its own events only from its own
    // Poll.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return !rb.enter.empty() && !ra.endpoints.empty(); }));
    EXPECT_EQ(rb.enter[0].first, voice::kOk);
    // The wait above does not cover bob's own endpoint event, which may come after his enter
    // completion, so it gets a wait of its own.
    ASSERT_TRUE(PollUntil({b.get()}, [&] { return !rb.endpoints.empty(); }));
    // The newcomer learns who was already there and the older member learns who came; neither is
    // told of itself.
    EXPECT_EQ(rb.endpoints[0], (std::pair{kEndpointsEntered, Users{"alice"}}));
    EXPECT_EQ(ra.endpoints[0], (std::pair{kEndpointsEntered, Users{"bob"}}));
    EXPECT_EQ(server->Members("57"), (Users{"alice", "bob"}));

    ASSERT_EQ(b->ExitRoom(), voice::kOk);
    // Two endpoint events for alice are bob's entry and his leaving. Bob must still be polled, or
    // his exit completion would not be delivered.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return !rb.exit.empty() && ra.endpoints.size() == 2; }));
    EXPECT_EQ(rb.exit[0].first, voice::kOk);
    EXPECT_FALSE(b->inRoom());
    EXPECT_EQ(ra.endpoints[1], (std::pair{kEndpointsLeft, Users{"bob"}}));
    // Leaving by choice ends in the exit completion alone; the disconnect event is kept for a lost
    // connection.
    EXPECT_TRUE(rb.disconnect.empty());
    EXPECT_EQ(server->Members("57"), (Users{"alice"}));
    // Out of the room the room's calls are refused at once, with no event.
    EXPECT_EQ(b->ExitRoom(), voice::kErrNotInRoom);
    // And the same context may enter again.
    ASSERT_EQ(b->EnterRoom("57", RoomQuality::Standard, Auth("57", "bob")), voice::kOk);
    // Recorded accumulates over the life of the context, so the second entry is the second
    // element, not a fresh first one.
    ASSERT_TRUE(PollUntil({b.get()}, [&] { return rb.enter.size() == 2; }));
    EXPECT_EQ(rb.enter[1].first, voice::kOk);
}

// EnterRoom itself returns kOk for each of these, because it only starts the attempt. The server's
// verdict comes later through onEnterRoomComplete, and a refused entry must leave the context
// outside the room without a disconnect event.
TEST_F(VoiceRoom, RefusalsArriveAsTheEnterCompletionsCode) {
    // Each case breaks one thing. The expired buffer ended one second ago, and the one for another
    // room is properly signed for 57 but presented for 58. Forty bytes of 1 do not parse as a
    // buffer, so they count as malformed and not as badly signed.
    struct Case {
        const char* what;
        std::string room;
        std::vector<uint8_t> auth;
        int code;
    } cases[] = {
        {"a wrong key", "57", Auth("57", "carol", "ffffffffffffffff"), voice::kErrAuthBadKey},
        {"an expired buffer", "57", voice::MakeAuthBuffer(kAppId, "57", "carol", kKey, voice::NowSeconds() - 1),
         voice::kErrAuthExpired},
        {"a room that is not a number", "5x7", Auth("5x7", "carol"), voice::kErrInvalidRoom},
        {"a buffer for another room", "58", Auth("57", "carol"), voice::kErrAuthWrongScope},
        {"a buffer for another app", "57", voice::MakeAuthBuffer(kAppId + 1, "57", "carol", kKey),
         voice::kErrAuthWrongApp},
        {"no buffer at all", "57", std::vector<uint8_t>(40, 1), voice::kErrAuthMalformed},
    };
    // A new context and Recorded per case keep one refusal from showing up in the next case's
    // events.
    for (const auto& c : cases) {
        Recorded rec;
        auto client = Client("carol", rec);
        ASSERT_EQ(client->EnterRoom(c.room, RoomQuality::Standard, c.auth), voice::kOk) << c.what;
        ASSERT_TRUE(PollUntil({client.get()}, [&] { return !rec.enter.empty(); })) << c.what;
        EXPECT_EQ(rec.enter[0].first, c.code) << c.what << ": " << rec.enter[0].second;
        EXPECT_FALSE(client->inRoom()) << c.what;
        EXPECT_TRUE(rec.disconnect.empty()) << c.what;
    }
    EXPECT_TRUE(server->Members("57").empty());
    // The member list above covers room 57 only; this count also takes in the attempts on 5x7 and
    // 58.
    EXPECT_EQ(server->stats().entered, 0u);
}

// These failures are known without the server, so they come back as return values and need no
// polling.
TEST_F(VoiceRoom, CallsThatCannotStartAreRefusedAtOnce) {
    // Built by hand instead of through Client, which would already have called Init.
    voice::VoiceContext bare;
    EXPECT_EQ(bare.EnterRoom("1", RoomQuality::Standard, Auth("1", "x")), voice::kErrNotInitialised);
    EXPECT_EQ(bare.Init("not a number", "x"), voice::kErrInvalidArgument);
    EXPECT_EQ(bare.Init("1400", ""), voice::kErrInvalidArgument);
    EXPECT_FALSE(bare.SetServer("no port"));
    // Ports end at 65535, so 99999 is refused although it is all digits.
    EXPECT_FALSE(bare.SetServer("host:99999"));
    // The brackets keep the colons of an IPv6 address apart from the one before the port; host()
    // gives the address without them.
    EXPECT_TRUE(bare.SetServer("[::1]:7460"));
    EXPECT_EQ(bare.host(), "::1");

    Recorded rec;
    auto client = Client("dave", rec);
    ASSERT_EQ(client->EnterRoom("9", RoomQuality::Standard, Auth("9", "dave")), voice::kOk);
    // No poll has run since the first call, so that entry is still pending. A pending entry
    // already blocks another one.
    EXPECT_EQ(client->EnterRoom("9", RoomQuality::Standard, Auth("9", "dave")), voice::kErrAlreadyInRoom);
}

TEST_F(VoiceRoom, ServerGoingAwayMidRoomIsADisconnect) {
    Recorded ra;
    auto a = Client("alice", ra);
    ASSERT_EQ(a->EnterRoom("3", RoomQuality::Standard, Auth("3", "alice")), voice::kOk);
    ASSERT_TRUE(PollUntil({a.get()}, [&] { return !ra.enter.empty(); }));
    ASSERT_EQ(ra.enter[0].first, voice::kOk);
    server->Stop();
    ASSERT_TRUE(PollUntil({a.get()}, [&] { return !ra.disconnect.empty(); }));
    // Losing the server inside a room gives the disconnect event with its own code. The exit
    // completion stays silent, as nobody called ExitRoom.
    EXPECT_EQ(ra.disconnect[0].first, voice::kErrDisconnected);
    EXPECT_FALSE(a->inRoom());
    EXPECT_TRUE(ra.exit.empty());

    // With the server down, entering ends with the network's code, not a disconnect.
    ASSERT_EQ(a->EnterRoom("3", RoomQuality::Standard, Auth("3", "alice")), voice::kOk);
    ASSERT_TRUE(PollUntil({a.get()}, [&] { return ra.enter.size() == 2; }));
    EXPECT_EQ(ra.enter[1].first, voice::kErrNetwork);
    // Still the one disconnect from the Stop above: the failed entry has not added a second.
    EXPECT_EQ(ra.disconnect.size(), 1u);
}

TEST_F(VoiceRoom, OneMembersMicrophoneReachesAnothersSpeaker) {
    // A second of a 440 Hz tone at half scale, played in as alice's microphone.
    std::vector<int16_t> tone(16000);
    // 16000 of 32767 is a peak of about 0.49, the level that the bounds at the end are set around.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    const std::string wav = dir.str() + "/tone.wav";
    ASSERT_TRUE(mixer::WriteWav16(wav, 16000, 1, tone));
    mixer::RecordSource source;
    // Looping keeps the microphone supplied when the waits last longer than the one second in the
    // file.
    ASSERT_EQ(mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Loop, source), mixer::Result::Ok);

    Recorded ra, rb;
    auto a = Client("alice", ra);
    // Replaces the empty source set by Client, before alice enters. Bob keeps his, so the only
    // voice in the room is hers.
    a->SetRecordSource(source);
    auto b = Client("bob", rb);
    for (const auto& [c, user] : {std::pair{a.get(), "alice"}, std::pair{b.get(), "bob"}}) {
        ASSERT_EQ(c->EnterRoom("8", RoomQuality::Standard, Auth("8", user)), voice::kOk);
    }
    // Both must be in the room before the speaker and microphone are switched on. Bob's speaker
    // goes first, so he is listening by the time alice sends.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return ra.enter.size() == 1 && rb.enter.size() == 1; }));
    EXPECT_EQ(b->EnableSpeaker(true), voice::kOk);
    EXPECT_EQ(a->EnableMic(true), voice::kOk);
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->voicePacketsPlayed() >= 10; }));
    // What bob played came from alice, so she must have sent at least as many packets.
    EXPECT_GE(a->voicePacketsSent(), 10u);
    // The tone comes out at about the level it went in (Opus keeps a steady tone's amplitude).
    EXPECT_GT(b->lastVoicePeak(), 0.3f);
    EXPECT_LT(b->lastVoicePeak(), 0.7f);
    EXPECT_EQ(a->voicePacketsPlayed(), 0u);  // nobody hears themselves

    // Paused, the context still delivers its events: bob leaving reaches alice.
    a->Pause();
    ASSERT_EQ(b->ExitRoom(), voice::kOk);
    // Alice hears of bob twice, once for his presence and once for his leaving, so the second
    // event is the one to wait for.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return ra.endpoints.size() >= 2; }));
    EXPECT_EQ(ra.endpoints.back(), (std::pair{kEndpointsLeft, Users{"bob"}}));
    a->Resume();
}

}  // namespace
