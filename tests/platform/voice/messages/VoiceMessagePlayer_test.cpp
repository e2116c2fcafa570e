// Playing voice messages through a mixer system that writes what it mixes to a WAV file: the
// message is heard as it was recorded, its completion follows its end (or a Stop), and only voice
// messages are played.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SpeechLike.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/messages/VoiceMessagePlayer.h"
#include "platform/voice/messages/VoiceMessageWriter.h"
#include "support/TempDir.h"

using namespace voice::messages;

namespace {

// Each test writes an Opus message to a temporary folder, plays it through a Speaker, and moves
// time forward by hand. An Update mixes one block of sound into the speaker's WAV file, and the
// Poll after it is where the player reports a completion, so the two are called in that order.
// Play itself answers at once whether the message was accepted. Nothing depends on real time, so
// lengths can be checked by counting updates.
constexpr int kOutputRate = 48000;
constexpr int kUpdateFrames = 4800;  // 100 ms per Update

std::string WriteMessage(const std::string& path, double seconds) {
    const std::vector<float> audio = voicetest::SpeechLike(16000, seconds);
    auto writer = VoiceMessageWriter::Create(path, 16000, 1);
    EXPECT_TRUE(writer) << writer.message();
    EXPECT_TRUE((*writer)->Write(audio.data(), audio.size()));
    EXPECT_TRUE((*writer)->Finish());
    return path;
}

// Owns the mixer system and releases it in the destructor. The tests declare it before the player,
// so the player is destroyed while the system still exists.
struct Speaker {
    mixer::System* system = nullptr;
    std::string out;
    explicit Speaker(const testsupport::TempDir& dir) : out((dir / "speaker.wav").string()) {
        EXPECT_EQ(mixer::System::Create(&system), mixer::Result::Ok);
        system->SetOutput(mixer::OutputType::WavWriter);
        system->SetOutputFile(out);
        system->SetSoftwareFormat(kOutputRate);
        EXPECT_EQ(system->Init(8), mixer::Result::Ok);
        system->SetUpdateFrames(kUpdateFrames);
    }
    ~Speaker() { system->Release(); }
};

struct Outcome {
    int code;
    std::string path;
};

TEST(VoiceMessagePlayer, PlaysTheMessageToItsEndThenCompletes) {
    testsupport::TempDir dir;
    const std::string path = WriteMessage((dir / "m.opus").string(), 0.5);
    Speaker speaker(dir);
    VoiceMessagePlayer player(speaker.system);
    std::optional<Outcome> outcome;
    ASSERT_TRUE(player.Play(path, [&](int code, const std::string& p) { outcome = Outcome{code, p}; }));
    int updates = 0;
    // The cap of 50 updates is 5 s of mixed sound, ten times the message, so a completion that
    // never comes fails the test instead of hanging it.
    while (!outcome && updates < 50) {
        speaker.system->Update();
        player.Poll();
        ++updates;
    }
    ASSERT_TRUE(outcome) << "no completion after " << updates << " updates";
    EXPECT_EQ(outcome->code, kPlayOk);
    EXPECT_EQ(outcome->path, path);
    EXPECT_FALSE(player.IsPlaying());
    // 0.5 s at 100 ms per update needs 5 updates; the upper bound leaves two more for the end to
    // be noticed.
    EXPECT_GE(updates, 5) << "completed before the message could have been heard";
    EXPECT_LE(updates, 7) << "completed long after the message ended";

    // The file is read back while speaker is still in scope, so the output is closed here and not
    // left to the destructor.
    ASSERT_EQ(speaker.system->Close(), mixer::Result::Ok);
    mixer::WavData heard;
    ASSERT_EQ(mixer::ReadWav(speaker.out, heard), mixer::Result::Ok);
    std::vector<float> left;
    // Samples are interleaved, so stepping by the channel count keeps the first channel: 0, 2, 4
    // and so on for stereo.
    for (size_t i = 0; i < heard.samples.size(); i += static_cast<size_t>(heard.channels)) left.push_back(heard.samples[i]);
    // The same speech is generated again at the output rate, since the message was written at 16
    // kHz but heard at 48 kHz.
    const std::vector<float> source = voicetest::SpeechLike(kOutputRate, 0.5);
    EXPECT_GT(voicetest::BestCorrelation(source, left, kOutputRate / 200), 0.85);
}

TEST(VoiceMessagePlayer, StopEndsPlaybackAndTheCompletionFollows) {
    testsupport::TempDir dir;
    // At 2 s this message is far from its end after one 100 ms update, so Stop interrupts it.
    const std::string first = WriteMessage((dir / "first.opus").string(), 2.0);
    const std::string second = WriteMessage((dir / "second.opus").string(), 0.3);
    Speaker speaker(dir);
    VoiceMessagePlayer player(speaker.system);
    std::vector<Outcome> outcomes;
    auto record = [&](int code, const std::string& p) { outcomes.push_back({code, p}); };
    ASSERT_TRUE(player.Play(first, record));
    speaker.system->Update();
    player.Poll();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.Play(second, record)) << "one message at a time";
    player.Stop();
    EXPECT_TRUE(outcomes.empty()) << "completions arrive in Poll only";
    player.Poll();
    // Exactly one outcome also shows that the refused second message left no completion behind.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].code, kPlayOk);
    EXPECT_EQ(outcomes[0].path, first);
    EXPECT_FALSE(player.IsPlaying());
    // Idle again: the next message plays.
    ASSERT_TRUE(player.Play(second, record));
    for (int i = 0; i < 20 && outcomes.size() < 2; ++i) {
        speaker.system->Update();
        player.Poll();
    }
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].path, second);
}

TEST(VoiceMessagePlayer, RefusesWhatIsNotAVoiceMessage) {
    testsupport::TempDir dir;
    const std::string wav = (dir / "music.wav").string();
    // A well-formed second of audio, so the refusal is about the format and not about a broken
    // file.
    ASSERT_TRUE(mixer::WriteWav16(wav, 16000, 1, std::vector<int16_t>(16000, 1000)));
    Speaker speaker(dir);
    VoiceMessagePlayer player(speaker.system);
    bool called = false;
    struct Case {
        std::string path;
        const char* says;
    };
    for (const Case& c : {Case{wav, "not an Ogg Opus voice message"},
                          Case{(dir / "missing.opus").string(), "no such voice message file"}}) {
        auto played = player.Play(c.path, [&](int, const std::string&) { called = true; });
        ASSERT_FALSE(played) << c.path;
        EXPECT_NE(played.message().find(c.says), std::string::npos) << played.message();
        EXPECT_FALSE(player.IsPlaying());
    }
    // Completions arrive in Poll, so without this call the check below would prove nothing.
    player.Poll();
    EXPECT_FALSE(called);
}

}  // namespace
