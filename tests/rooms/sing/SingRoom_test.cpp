// The sing room: voice keys delivered once at the member's playback time, the 40-frame wait, and
// a talk from a sung tone through the microphone's file driver: the live pitch, the level, the
// voice recording (header, samples, a pause's jump, opened by the PCM codec) and a sent key.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/AacConverterLibrary.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "platform/engine/core/Application.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "rooms/sing/SingRoom.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using roomtest::Datagram;
using roomtest::FrameDatagram;
using roomtest::Ints;
using testsupport::WaitUntil;

namespace {

constexpr int32_t kSelf = 42;
constexpr int32_t kMember = 7;
constexpr uint8_t kVoiceKey = 3;

class SingRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousData_ = engine::Application::persistentDataPath();
        engine::Application::SetPersistentDataPath(dir_.path().string());
        room_.SetOutput(mixer::OutputType::NoSoundNrt);
        room_.Init("127.0.0.1", server_.Port(), kSelf, {});
        ASSERT_TRUE(room_.IsJoined());
    }
    void TearDown() override {
        room_.Release();
        Base::TimerManager::Instance().Update();
        engine::Application::SetPersistentDataPath(previousData_);
    }
    void Deliver(const std::vector<uint8_t>& datagram) { room_.Handle(Base::IPEndPoint{}, datagram.data(), datagram.size()); }
    void Key(int32_t sender, int32_t position, int32_t value) { Deliver(Datagram(kVoiceKey, Ints({sender, position, value}))); }
    // A member playing a 44,100 Hz stream, so its keys are read on that scale.
    std::shared_ptr<AACUdpPlayer> PlayingMember(int frames) {
        auto player = room_.PlayerEnterRoom(kMember);
        player->Play();
        const auto aac = roomtest::SpeechFrames(frames);
        for (int f = 0; f < frames; ++f) Deliver(FrameDatagram(kMember, f, aac[static_cast<size_t>(f)]));
        return player;
    }

    testsupport::TempDir dir_;
    std::string previousData_;
    roomtest::ManualServer server_;
    roomtest::Transport transport_;
    SingRoom room_;
};

TEST_F(SingRoomTest, VoiceKeysAreDeliveredOnceAtTheMembersPlaybackTime) {
    Key(kMember, 44100, 11);
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 2.5f), -1);  // no player yet
    auto player = PlayingMember(1);
    ASSERT_EQ(player->Frequency(), 44100);

    Key(kMember, 88200, 22);
    Key(kMember, 88200, 99);  // the first value at a position stays
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 2.5f), 22);
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 2.5f), -1);  // both walked over and gone

    // Older than a second: dropped unread. Later than the reading: kept for its time.
    Key(kMember, 100000, 33);
    Key(kMember, 300000, 44);
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 4.0f), -1);  // 176,400 - 100,000 > 44,100
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 6.9f), 44);  // 304,290 - 300,000 < 44,100

    // Datagrams that are no voice key, or too short for one, store nothing.
    Deliver(Datagram(kVoiceKey, Ints({kMember, 400000})));
    Deliver(Datagram(9, Ints({kMember, 400000, 55})));
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 9.1f), -1);
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember + 1, 9.1f), -1);
}

TEST_F(SingRoomTest, AFloodOfKeysKeepsOnlyTheNewestPerMember) {
    auto player = PlayingMember(1);
    for (int32_t i = 0; i < 2000; ++i) Key(kMember, 100 * i, i);  // 1024 are kept: 976..1999
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 2.0f), -1);        // up to 882: all dropped already
    EXPECT_EQ(room_.GetPlayerVoiceKey(kMember, 3.0f), 1323);      // 132,300: the newest at or before
}

TEST_F(SingRoomTest, MembersWaitFortyFramesBeforePlaying) {
    auto player = PlayingMember(39);
    EXPECT_EQ(player->WaitFrames(), 40);
    EXPECT_FALSE(player->HasStarted());
    Deliver(FrameDatagram(kMember, 39, roomtest::SpeechFrames(40)[39]));
    EXPECT_TRUE(player->HasStarted());
}

TEST_F(SingRoomTest, ATalkTracksPitchAndLevelAndRecordsTheVoice) {
    EXPECT_EQ(room_.GetSelfVoiceKey(), 0);
    EXPECT_TRUE(room_.GetSelfVoiceKey2().empty());

    // A3 (MIDI 57, 220 Hz) at half of full scale: mean |s| = 0.5 x 2 / pi, -9.95 dB, level 0.668.
    const int rate = 44100;
    std::vector<int16_t> tone(static_cast<size_t>(rate * 2));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(16383.5 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / rate)));
    ASSERT_TRUE(roomtest::UseMicrophoneFile((dir_.path() / "tone.wav").string(), rate, 1, tone));
    auto& mic = Base::MicRecorder::Instance();

    room_.StartTalk();
    ASSERT_TRUE(mic.IsRecording());
    ASSERT_TRUE(WaitUntil([&] { return mic.samplesRecorded() >= 22050; }));
    EXPECT_EQ(room_.GetSelfVoiceKey(), 57);
    const auto notes = room_.GetSelfVoiceKey2();
    ASSERT_FALSE(notes.empty());
    EXPECT_LE(notes.size(), 16u);
    EXPECT_EQ(notes.back(), 57);
    EXPECT_NEAR(room_.GetSelfVoiceVolume(), 0.668, 0.02);

    room_.SendVoiceKey(2.0f, 77);
    std::vector<uint8_t> key;
    ASSERT_TRUE(WaitUntil([&] {
        while (auto d = server_.Receive(5))
            if ((*d)[4] == kVoiceKey) key = *d;
        return !key.empty();
    }));
    EXPECT_EQ(key, Datagram(kVoiceKey, Ints({kSelf, 88200, 77})));

    ASSERT_TRUE(WaitUntil([&] { return mic.samplesRecorded() >= 44100; }));
    room_.PauseEnd(3.0f);  // the voice after the pause is written from 3 s on
    ASSERT_TRUE(WaitUntil([&] { return mic.samplesRecorded() >= 66150; }));
    room_.StopTalk();
    roomtest::ResetMicrophone();
    EXPECT_GT(room_.GetSelfVoiceVolume(), 0.5f);  // the voice since the first reading
    EXPECT_EQ(room_.GetSelfVoiceVolume(), 0.0f);  // nothing new since the last reading

    const std::string path = SingRoom::RecordingFile();
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream probe(path, std::ios::binary | std::ios::ate);
        return probe && probe.tellg() > 8 + 3 * rate * 2;
    }));
    room_.Release();  // the encoder has finished: the file is closed
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u + 44100u * 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "PCM");
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(Base::ReadInt32LE(bytes.data() + 4), rate);
    // Before the pause: the microphone's samples, in order, from the first (the file driver
    // carries them as floats, so they may come back one step off).
    for (size_t i = 0; i < 44100; ++i) {
        int16_t s = 0;
        std::memcpy(&s, bytes.data() + 8 + 2 * i, 2);
        ASSERT_LE(std::abs(s - tone[i]), 1) << "sample " << i;
    }

    // The PCM codec plug-in opens the recording with its rate, one channel and every sample.
    mixer::System* system = nullptr;
    ASSERT_EQ(mixer::System::Create(&system), mixer::Result::Ok);
    ASSERT_EQ(system->RegisterCodec(Base::AacConverterLibrary::Functions().PcmCodec(), nullptr, 10000), mixer::Result::Ok);
    ASSERT_EQ(system->SetOutput(mixer::OutputType::NoSoundNrt), mixer::Result::Ok);
    ASSERT_EQ(system->Init(4), mixer::Result::Ok);
    mixer::Sound* sound = nullptr;
    ASSERT_EQ(system->CreateSound(path, mixer::mode::CreateSample, nullptr, &sound), mixer::Result::Ok);
    uint32_t length = 0;
    ASSERT_EQ(sound->GetLength(length, mixer::TimeUnit::Pcm), mixer::Result::Ok);
    EXPECT_EQ(length, (bytes.size() - 8) / 2);
    float frequency = 0;
    ASSERT_EQ(sound->GetDefaults(frequency), mixer::Result::Ok);
    EXPECT_EQ(frequency, 44100.0f);
    system->Release();
}

}  // namespace
