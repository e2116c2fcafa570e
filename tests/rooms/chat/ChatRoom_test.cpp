// The chat room against a room server socket the test drives: the handshake and ping timing on
// the engine's manual clock, the delay with lost pings, which members' frames are played, the
// start-up wait from the earliest frame, the ring's late and early frames and its silence, a
// stereo microphone sent as mono, a pause in the middle of a talk, and release.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AACDecodeHandel.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "platform/engine/core/Clock.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/chat/ChatRoom.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using roomtest::Datagram;
using roomtest::FrameDatagram;
using roomtest::Ints;
using testsupport::LogCapture;
using testsupport::WaitUntil;

namespace {

constexpr int32_t kSelf = 42;
constexpr int32_t kMember = 7;
constexpr uint8_t kHandshake = 0, kPing = 1, kFrame = 2;

// Records what reaches the hooks a derived room gets.
class HookedRoom : public ChatRoom {
public:
    ~HookedRoom() override { Release(); }
    std::atomic<int> otherTypes{0};
    std::atomic<int> startRate{0}, startChannels{0}, stops{0};
    std::atomic<long> monoBytes{0};
    std::atomic<bool> oddBlock{false};

protected:
    void HandleOtherBuffer(const Base::IPEndPoint&, const uint8_t*, size_t) override { ++otherTypes; }
    void OnStartEncode(int rate, int channels) override {
        startRate = rate;
        startChannels = channels;
    }
    void OnProcessAudio(const uint8_t*, int length) override {
        monoBytes += length;
        if (length % 2 != 0) oddBlock = true;
    }
    void OnStopEncode() override { ++stops; }
};

engine::Ticks Ms(int ms) { return static_cast<engine::Ticks>(ms) * engine::kTicksPerMillisecond; }

class ChatRoomTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Clock::Instance().SetManual(true); }
    void TearDown() override {
        room_.Release();
        Base::TimerManager::Instance().Update();
        engine::Clock::Instance().SetManual(false);
    }
    static void Update() { Base::TimerManager::Instance().Update(); }
    static void Advance(int ms) { engine::Clock::Instance().AdvanceTicks(Ms(ms)); }

    // Runs timer passes until the server reads a datagram of that type; the others are dropped.
    std::vector<uint8_t> NextOfType(uint8_t type) {
        std::vector<uint8_t> found;
        WaitUntil([&] {
            while (auto d = server_.Receive(1)) {
                if (d->size() >= 5 && (*d)[4] == type) {
                    found = *d;
                    return true;
                }
            }
            return false;
        }, [] { Update(); });
        return found;
    }
    // How many datagrams of that type the server reads within a short while.
    int CountOfType(uint8_t type) {
        int n = 0;
        while (auto d = server_.Receive(50))
            if (d->size() >= 5 && (*d)[4] == type) ++n;
        return n;
    }
    void Join() {
        room_.Init("127.0.0.1", server_.Port(), kSelf, [this] { ++micStarts_; });
        ASSERT_TRUE(room_.IsJoined());
    }
    void Deliver(const std::vector<uint8_t>& datagram) { room_.Handle(Base::IPEndPoint{}, datagram.data(), datagram.size()); }

    roomtest::ManualServer server_;
    roomtest::Transport transport_;
    HookedRoom room_;
    int micStarts_ = 0;
};

TEST_F(ChatRoomTest, HandshakesEveryHalfSecondUntilAnsweredThenPingsEverySecondWithOneTimer) {
    Join();
    const auto first = NextOfType(kHandshake);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(Base::ReadInt32LE(first.data()), 9);
    EXPECT_EQ(Base::ReadInt32LE(first.data() + 5), kSelf);

    Advance(499);
    Update();
    EXPECT_EQ(CountOfType(kHandshake), 0);
    Advance(1);
    Update();
    EXPECT_EQ(CountOfType(kHandshake), 1);

    server_.Answer(Datagram(kHandshake, {}));
    const auto ping = NextOfType(kPing);
    ASSERT_EQ(ping.size(), 13u);
    EXPECT_EQ(Base::ReadInt32LE(ping.data()), 13);

    // A second answer replaces the ping timer: still one ping a second, and no handshakes.
    server_.Answer(Datagram(kHandshake, Ints({1, 2, 3})));
    NextOfType(kPing);
    for (int second = 0; second < 3; ++second) {
        Advance(999);
        Update();
        EXPECT_EQ(CountOfType(kPing), 0);
        Advance(1);
        Update();
        int pings = 0, handshakes = 0;
        while (auto d = server_.Receive(50)) ((*d)[4] == kPing ? pings : handshakes)++;
        EXPECT_EQ(pings, 1);
        EXPECT_EQ(handshakes, 0);
    }
}

TEST_F(ChatRoomTest, DelayIsTheRoundTripPlus200MsForEveryMissingAnswer) {
    Join();
    NextOfType(kHandshake);
    server_.Answer(Datagram(kHandshake, {}));
    auto echo = [&](const std::vector<uint8_t>& ping, double expected) {
        server_.Answer(ping);  // the server echoes the send time at offset 5
        EXPECT_TRUE(WaitUntil([&] { return room_.NetworkDelay() == expected; })) << room_.NetworkDelay();
    };
    const auto ping1 = NextOfType(kPing);
    Advance(30);
    echo(ping1, 30.0);

    Advance(970);
    const auto ping2 = NextOfType(kPing);
    Advance(1000);
    const auto ping3 = NextOfType(kPing);
    (void)ping2;  // lost: 3 sent, 1 answered, so the next answer counts one missing
    Advance(50);
    echo(ping3, 250.0);

    // Both counters were reset: the next answer is the plain round trip.
    Advance(950);
    const auto ping4 = NextOfType(kPing);
    Advance(10);
    echo(ping4, 10.0);

    // When every ping is lost the delay still grows: 200 ms for each ping unanswered before the
    // latest.
    for (int lost = 0; lost < 3; ++lost) {
        Advance(1000);
        NextOfType(kPing);
    }
    EXPECT_EQ(room_.NetworkDelay(), 10.0 + 2 * 200.0);

    // A ping answer too short to carry a time, or carrying no number, changes nothing.
    Deliver(Datagram(kPing, {1, 2, 3}));
    std::vector<uint8_t> nan(8);
    const double notANumber = std::nan("");
    std::memcpy(nan.data(), &notANumber, 8);
    Deliver(Datagram(kPing, nan));
    EXPECT_EQ(room_.NetworkDelay(), 410.0);
}

TEST_F(ChatRoomTest, OnlyFramesOfPlayingMembersThatDecodeAreTaken) {
    room_.SetOutput(mixer::OutputType::NoSoundNrt);
    Join();
    const auto frames = roomtest::SpeechFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    Deliver(FrameDatagram(kMember, 0, frames[0]));  // not entered yet: ignored, nothing made
    EXPECT_EQ(room_.FindPlayer(kMember), nullptr);

    auto player = room_.PlayerEnterRoom(kMember);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(room_.PlayerEnterRoom(kMember), player);
    Deliver(FrameDatagram(kMember, 0, frames[0]));  // before Play
    EXPECT_EQ(player->ReceiveCount(), 0);

    player->Play();
    std::vector<uint8_t> cut(frames[1].begin(), frames[1].begin() + 20);  // header claims more than it has
    std::vector<uint8_t> garbage(frames[1].size(), 0x5A);
    std::vector<uint8_t> noisePayload = frames[1];
    for (size_t i = 7; i < noisePayload.size(); ++i) noisePayload[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<std::vector<uint8_t>> refused = {
        FrameDatagram(kMember, 1, {}),
        FrameDatagram(kMember, 1, cut),
        FrameDatagram(kMember, 1, garbage),
        FrameDatagram(kMember + 1, 1, frames[1]),  // another sender, not a member
        Datagram(kFrame, Ints({kMember})),         // too short for a frame number
        {4, 0, 0, 0},                              // too short for a type
    };
    for (const auto& d : refused) Deliver(d);
    EXPECT_EQ(player->ReceiveCount(), 0);

    LogCapture log;
    Deliver(FrameDatagram(kMember, 1, noisePayload));  // a header over bytes that are no AAC
    Deliver(FrameDatagram(kMember, 2, frames[2]));
    EXPECT_EQ(player->ReceiveCount(), 1);  // the decoder made nothing of the first
    EXPECT_EQ(player->Frequency(), 44100);
    EXPECT_EQ(player->Channels(), 1);
    EXPECT_TRUE(log.Has(LogCapture::kLog, "AACPlayer  _frequency : 44100"));

    Deliver(Datagram(9, Ints({1, 2, 3})));
    Deliver(Datagram(3, Ints({1, 2, 3})));
    EXPECT_EQ(room_.otherTypes.load(), 2);
}

TEST_F(ChatRoomTest, PlaybackStartsAtTheEarliestFrameOfTheWait) {
    room_.SetOutput(mixer::OutputType::NoSoundNrt);  // the channel stands still until the test mixes
    Join();
    const auto frames = roomtest::SpeechFrames(13);
    auto player = room_.PlayerEnterRoom(kMember);
    player->Play();
    LogCapture log;
    const int order[] = {5, 3, 4, 6, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(player->HasStarted()) << "after " << i << " frames";
        Deliver(FrameDatagram(kMember, order[i], frames[static_cast<size_t>(order[i])]));
    }
    ASSERT_TRUE(player->HasStarted());
    EXPECT_EQ(player->PlayedSize(), 3u * 1024u);
    EXPECT_EQ(player->ChannelPosition(), 3u * 1024u);
    EXPECT_TRUE(log.Has(LogCapture::kLog, "_playedsize : 3072"));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->Time(), 3072.0 / 44100.0, 1e-6);

    // After an app pause of 12 s the member's playback moves to that time on the stream's scale.
    room_.PauseEnd(12.0f);
    EXPECT_EQ(player->PlayedSize(), 529200u);
    EXPECT_EQ(player->LastPosition(), 4912u);
    EXPECT_EQ(player->ChannelPosition(), 4912u);

    // Stop, then Play again: a fresh decoder takes the stream's new format.
    player->Stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->Time(), 0.0f);
    player->Play();
    const auto at48k = roomtest::SpeechFrames(2, 48000, 1);
    Deliver(FrameDatagram(kMember, 0, at48k[0]));
    EXPECT_EQ(player->Frequency(), 48000);
    EXPECT_EQ(player->ReceiveCount(), 1);
    // A sender that switches to stereo mid-stream: the mono decoder takes nothing of it.
    const auto stereo = roomtest::SpeechFrames(2, 48000, 2);
    Deliver(FrameDatagram(kMember, 1, stereo[1]));
    EXPECT_EQ(player->ReceiveCount(), 1);
}

// Mixes the room's WAV output one frame (1024 samples) at a time, letting the clearing thread
// catch up after each, and gives the RMS of every 1024-sample block of channel 0.
class ChatRoomRingTest : public ChatRoomTest {
protected:
    void MixFrames(const std::shared_ptr<AACUdpPlayer>& player, int count) {
        for (int i = 0; i < count; ++i) {
            const uint32_t target = player->PlayedSize() + 1024;
            ASSERT_EQ(room_.System()->Update(), mixer::Result::Ok);
            ASSERT_TRUE(WaitUntil([&] { return player->PlayedSize() == target; })) << player->PlayedSize();
        }
    }
    std::vector<double> BlockRms() {
        room_.Release();
        mixer::WavData wav;
        EXPECT_EQ(mixer::ReadWav(path_, wav), mixer::Result::Ok);
        std::vector<double> rms;
        const size_t frames = wav.samples.size() / static_cast<size_t>(wav.channels);
        for (size_t b = 0; b + 1024 <= frames; b += 1024) {
            double sum = 0;
            for (size_t i = b; i < b + 1024; ++i) {
                const double v = wav.samples[i * static_cast<size_t>(wav.channels)];
                sum += v * v;
            }
            rms.push_back(std::sqrt(sum / 1024));
        }
        return rms;
    }
    testsupport::TempDir dir_;
    std::string path_ = (dir_ / "room.wav").string();
};

TEST_F(ChatRoomRingTest, MissingFramesPlaySilenceAndFramesOutsideTheRingAreDropped) {
    room_.SetOutput(mixer::OutputType::WavWriter, path_);
    Join();
    ASSERT_EQ(room_.System()->SetUpdateFrames(1024), mixer::Result::Ok);
    const auto frames = roomtest::SpeechFrames(140);
    auto player = room_.PlayerEnterRoom(kMember);
    player->Play();
    for (int f = 0; f < 10; ++f) Deliver(FrameDatagram(kMember, f, frames[static_cast<size_t>(f)]));
    ASSERT_TRUE(player->HasStarted());
    // 10..14 never come; 15..20 come twice (duplicates rewrite their slot).
    for (int f = 15; f <= 20; ++f)
        for (int copy = 0; copy < 2; ++copy) Deliver(FrameDatagram(kMember, f, frames[static_cast<size_t>(f)]));
    Deliver(FrameDatagram(kMember, 128, frames[128]));  // would overwrite frame 0, not yet played
    EXPECT_EQ(player->OutOfRingFrames(), 1u);
    Deliver(FrameDatagram(kMember, 127, frames[127]));  // the last slot ahead: kept
    EXPECT_EQ(player->OutOfRingFrames(), 1u);

    MixFrames(player, 12);
    Deliver(FrameDatagram(kMember, 11, frames[11]));  // wholly played: its slot is the future's now
    EXPECT_EQ(player->OutOfRingFrames(), 2u);
    Deliver(FrameDatagram(kMember, 12, frames[12]));  // at the frontier: still to be played, kept
    EXPECT_EQ(player->OutOfRingFrames(), 2u);
    MixFrames(player, 128 + 10 - 12);  // one lap and ten frames more: the cleared ring is silent

    // Played: 0..137; with a frame of their own: 0..9, 12, 15..20 and 127.
    EXPECT_EQ(player->PlayedFrames(), 138u);
    EXPECT_EQ(player->SilentFrames(), 138u - 18u);
    const auto rms = BlockRms();
    ASSERT_GE(rms.size(), 138u);
    for (int b = 1; b < 10; ++b) EXPECT_GT(rms[static_cast<size_t>(b)], 1e-3) << "block " << b;
    for (int b : {10, 11, 13, 14}) EXPECT_EQ(rms[static_cast<size_t>(b)], 0.0) << "block " << b;
    EXPECT_GT(rms[12], 1e-3);
    for (int b = 15; b <= 20; ++b) EXPECT_GT(rms[static_cast<size_t>(b)], 1e-3) << "block " << b;
    for (int b = 21; b < 127; ++b) EXPECT_EQ(rms[static_cast<size_t>(b)], 0.0) << "block " << b;
    EXPECT_GT(rms[127], 1e-3);
    for (int b = 128; b < 138; ++b) EXPECT_EQ(rms[static_cast<size_t>(b)], 0.0) << "second lap, block " << b;
}

TEST_F(ChatRoomRingTest, AfterAPauseJumpTheSlotsFromBeforeItPlaySilence) {
    room_.SetOutput(mixer::OutputType::WavWriter, path_);
    Join();
    ASSERT_EQ(room_.System()->SetUpdateFrames(1024), mixer::Result::Ok);
    const auto frames = roomtest::SpeechFrames(31);
    auto player = room_.PlayerEnterRoom(kMember);
    player->Play();
    for (int f = 0; f < 10; ++f) Deliver(FrameDatagram(kMember, f, frames[static_cast<size_t>(f)]));
    for (int f = 20; f <= 30; ++f) Deliver(FrameDatagram(kMember, f, frames[static_cast<size_t>(f)]));
    ASSERT_TRUE(player->HasStarted());
    room_.PauseEnd(30.0f);  // 1,323,000 on the stream's scale: every frame held is from before it
    EXPECT_EQ(player->PlayedSize(), 1323000u);
    MixFrames(player, 128);
    const auto rms = BlockRms();
    ASSERT_GE(rms.size(), 128u);
    for (size_t b = 0; b < 128; ++b) EXPECT_EQ(rms[b], 0.0) << "block " << b;
}

class ChatRoomTalkTest : public ChatRoomTest {
protected:
    void TearDown() override {
        room_.StopTalk();
        roomtest::ResetMicrophone();
        ChatRoomTest::TearDown();
    }
    static Base::MicRecorder& Mic() { return Base::MicRecorder::Instance(); }

    std::function<void(bool)> pending_;
    testsupport::TempDir dir_;
};

TEST_F(ChatRoomTalkTest, AStereoMicrophoneIsSentAsItsFirstChannelAndAPauseJumpsTheFrameNumber) {
    // Channel 0 speaks; channel 1 is silent, so sending the other channel or a mix shows.
    const auto voice = aactest::SpeechLike(3.0, 44100, 1);
    std::vector<int16_t> stereo(voice.size() * 2, 0);
    for (size_t i = 0; i < voice.size(); ++i) stereo[2 * i] = voice[i];
    ASSERT_TRUE(roomtest::UseMicrophoneFile((dir_ / "mic.wav").string(), 44100, 2, stereo));
    // The permission is answered by the test, after the talk has asked for it.
    Mic().SetPermissionRequest([this](std::function<void(bool)> answer) { pending_ = std::move(answer); });

    Join();
    room_.StartTalk();
    ASSERT_TRUE(pending_);
    pending_(true);
    EXPECT_EQ(room_.startRate.load(), 44100);
    EXPECT_EQ(room_.startChannels.load(), 1);
    EXPECT_EQ(micStarts_, 0);  // a frame later
    Update();
    Update();
    EXPECT_EQ(micStarts_, 1);

    std::vector<std::vector<uint8_t>> sent;
    auto collect = [&](size_t count) {
        WaitUntil([&] {
            while (auto d = server_.Receive(5))
                if ((*d)[4] == kFrame) sent.push_back(*d);
            return sent.size() >= count;
        });
    };
    collect(40);
    ASSERT_GE(sent.size(), 40u);
    room_.PauseEnd(12.0f);  // 44,100 x 12 / 1024 = 516.8
    collect(sent.size() + 10);
    room_.StopTalk();
    EXPECT_TRUE(WaitUntil([&] { return room_.stops.load() == 1; }));

    Base::AACDecodeHandel decoder;
    std::vector<int16_t> decoded;
    int32_t expected = 0;
    bool jumped = false;
    for (const auto& d : sent) {
        ASSERT_EQ(Base::ReadInt32LE(d.data()), static_cast<int32_t>(d.size()));
        ASSERT_EQ(Base::ReadInt32LE(d.data() + 5), kSelf);
        const int32_t number = Base::ReadInt32LE(d.data() + 9);
        if (!jumped && number >= 516) {
            EXPECT_EQ(number, 516);
            jumped = true;
            expected = 516;
        }
        EXPECT_EQ(number, expected++);
        if (jumped) continue;
        int outsize = 0;
        const uint8_t* pcm = decoder.DecodeFrameBuffer(d.data() + 13, static_cast<int>(d.size() - 13), outsize);
        ASSERT_NE(pcm, nullptr);
        EXPECT_EQ(decoder.Channel(), 1);
        decoded.insert(decoded.end(), reinterpret_cast<const int16_t*>(pcm), reinterpret_cast<const int16_t*>(pcm + outsize));
    }
    EXPECT_TRUE(jumped);
    EXPECT_FALSE(room_.oddBlock.load());
    EXPECT_GT(room_.monoBytes.load(), 40L * 2048);
    const std::vector<int16_t> reference(voice.begin(), voice.begin() + static_cast<long>(decoded.size()));
    EXPECT_GT(aactest::BestSnr(reference, decoded, 4096), 10.0);
}

TEST_F(ChatRoomTest, ReleaseEndsTimersAndMembersAndAFailedInitLeavesTheRoomUnjoined) {
    Join();
    NextOfType(kHandshake);
    auto player = room_.PlayerEnterRoom(kMember);
    player->Play();
    room_.Release();
    EXPECT_FALSE(room_.IsJoined());
    EXPECT_EQ(room_.FindPlayer(kMember), nullptr);
    EXPECT_TRUE(player->IsStopped());
    EXPECT_EQ(room_.System(), nullptr);
    Advance(2000);
    Update();
    EXPECT_EQ(CountOfType(kHandshake), 0);
    room_.Release();  // twice is harmless

    // A room that leaves after another has registered leaves the other registered.
    ChatRoom newer;
    room_.Init("127.0.0.1", server_.Port(), kSelf, {});
    newer.Init("127.0.0.1", server_.Port(), kSelf + 1, {});
    room_.Release();
    NextOfType(kHandshake);
    server_.Answer(Datagram(kHandshake, {}));
    EXPECT_FALSE(NextOfType(kPing).empty());
    newer.Release();

    LogCapture log;
    ChatRoom lost;
    lost.Init("", 5000, 1, {});
    EXPECT_FALSE(lost.IsJoined());
    EXPECT_TRUE(log.Has(LogCapture::kError, "no room server at :5000"));
    EXPECT_EQ(lost.PlayerEnterRoom(1) != nullptr, lost.System() != nullptr);
}

}  // namespace
