// The relay sing room: a sung take through the microphone's file driver is judged as the room
// hears it, the own-voice level, song notes emptied at every talk's start, and the 40-frame wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "rooms/sing/RelaySingRoom.h"
#include "support/SungTake.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using testsupport::WaitUntil;

namespace {

constexpr int32_t kSelf = 42;
constexpr int32_t kMember = 7;

// One phrase of six notes, 1.8 s of singing at tempo 1.
std::vector<testsupport::SongNote> Phrase() {
    std::vector<testsupport::SongNote> notes;
    const double levels[6] = {57, 59, 60, 62, 60, 59};
    // The gaps of 0.05 keep all six notes in one phrase. The last note ends at 3.55 units, above
    // the span of 3.0 that a take needs to be judged.
    for (int i = 0; i < 6; ++i) notes.push_back({i * 0.6, i * 0.6 + 0.55, levels[i]});
    return notes;
}

class RelaySingRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The output is chosen before Init, so the room never starts on a real sound device.
        room_.SetOutput(mixer::OutputType::NoSoundNrt);
        room_.Init("127.0.0.1", server_.Port(), kSelf, {});
        ASSERT_TRUE(room_.IsJoined());
    }
    // The microphone and the timer manager are shared by the whole process, so the permission hook
    // and the file source must be taken back here or the next test would inherit them. The last
    // Update runs timer work that is already due.
    void TearDown() override {
        room_.Release();
        auto& mic = Base::MicRecorder::Instance();
        mic.SetPermissionRequest({});
        mic.SetRecordSource(mixer::RecordSource{});
        Base::TimerManager::Instance().Update();
    }
    // Talks the take through the microphone's file driver, to its last sample.
    void Talk(const testsupport::Take& take) {
        const std::string wav = (dir_.path() / "take.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav, take.rate, 1, take.samples));
        mixer::RecordSource source;
        ASSERT_EQ(mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Silence, source), mixer::Result::Ok);
        auto& mic = Base::MicRecorder::Instance();
        // Any recording still running is stopped before the source is swapped, so the talk below
        // starts on the new file.
        mic.StopRecord();
        mic.SetRecordSource(source);
        // The permission is granted inside the request itself, so the microphone is already
        // recording when StartTalk returns.
        mic.SetPermissionRequest([](std::function<void(bool)> answer) { answer(true); });
        room_.StartTalk();
        ASSERT_TRUE(mic.IsRecording());
        // Past its end the file source delivers silence, so waiting for the full count cannot
        // stall, but a few silent samples may be recorded before StopTalk.
        ASSERT_TRUE(WaitUntil([&] { return mic.samplesRecorded() >= take.samples.size(); }));
        room_.StopTalk();
    }
    RelaySingJudgement::Outcome Judge() {
        bool done = false;
        RelaySingJudgement::Outcome outcome;
        room_.JudgeIsMatch([&](const RelaySingJudgement::Outcome& o) {
            outcome = o;
            done = true;
        });
        // The result arrives through the timer manager, so the wait has to pump it; the callback
        // then fills these locals on this thread.
        EXPECT_TRUE(WaitUntil([&] { return done; }, [] { Base::TimerManager::Instance().Update(); }));
        return outcome;
    }
    void AddSong() {
        const auto notes = Phrase();
        for (size_t i = 0; i < notes.size(); ++i)
            room_.AddSingNote(float(notes[i].start), float(notes[i].end), float(notes[i].level), i + 1 == notes.size());
    }

    testsupport::TempDir dir_;
    roomtest::ManualServer server_;
    roomtest::Transport transport_;
    // Declared last and so destroyed first, while the server, the transport and the folder still
    // exist.
    RelaySingRoom room_;
};

TEST_F(RelaySingRoomTest, TakeSungAFifthUpIsJudgedAsTheRoomHearsIt) {
    testsupport::TakeOptions o;
    o.rate = 22050;
    o.transpose = 7;
    o.vibratoCents = 25;
    o.snrDb = 25;
    o.leadSeconds = o.tailSeconds = 0.2;
    AddSong();  // before the talk: the talk's start empties the song
    const testsupport::Take take = testsupport::SingTake(Phrase(), o);
    Talk(take);
    // The talk emptied the song added above, so the room has a take but nothing to judge it
    // against, and the score is -1.
    EXPECT_EQ(Judge().score, -1.0f) << "no phrase after the talk started";

    // Judging does not use up the take: the song is added again after the talk, and the second
    // judgement scores the same singing.
    AddSong();
    const RelaySingJudgement::Outcome outcome = Judge();
    EXPECT_TRUE(outcome.judged);
    EXPECT_GE(outcome.score, 0.9f);
    // The take's mean level (a little silence may follow it before the talk stops).
    double sum = 0;
    for (int16_t v : take.samples) sum += std::abs(v);
    const double db = 20 * std::log10(sum / static_cast<double>(take.samples.size()) / 32767);
    // The level is the mean of |sample| in dB, clamped to -30..0 and mapped onto 0..1. A mean of a
    // tenth of full scale is -20 dB and reads (-20 + 30) / 30 = 0.33. The tolerance covers the
    // silence at the end.
    EXPECT_NEAR(room_.GetSelfVoiceVolume(), (std::clamp(db, -30.0, 0.0) + 30) / 30, 0.03);
    EXPECT_EQ(room_.GetSelfVoiceVolume(), 0.0f) << "nothing sung since the last reading";
}

TEST_F(RelaySingRoomTest, MembersWaitFortyFramesBeforePlaying) {
    auto player = room_.PlayerEnterRoom(kMember);
    // Play is called before any frame arrives, so only the frame count can hold the player back.
    player->Play();
    const auto aac = roomtest::SpeechFrames(40);
    // Frames 0 to 38 make 39, one short of the wait. Frame 39 below is the fortieth and starts
    // playback.
    for (int f = 0; f < 39; ++f) {
        const auto d = roomtest::FrameDatagram(kMember, f, aac[static_cast<size_t>(f)]);
        room_.Handle(Base::IPEndPoint{}, d.data(), d.size());
    }
    EXPECT_EQ(player->WaitFrames(), 40);
    EXPECT_FALSE(player->HasStarted());
    const auto last = roomtest::FrameDatagram(kMember, 39, aac[39]);
    room_.Handle(Base::IPEndPoint{}, last.data(), last.size());
    EXPECT_TRUE(player->HasStarted());
}

}  // namespace
