// Recording voice messages from the microphone's file driver (the demo's spoken clip, at the pace
// of real time): the recorder ends a message at its limit with the microphone's audio in it,
// Stop keeps what was recorded, Cancel keeps nothing, and a missing or unplugged microphone is
// reported without a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SpeechLike.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/messages/VoiceMessageReader.h"
#include "platform/voice/messages/VoiceMessageRecorder.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace voice::messages;
namespace fs = std::filesystem;

namespace {

// The tests start a recorder on a microphone that plays a WAV file, wait while audio arrives in
// real time, and call Poll to collect the completion. An Outcome stays empty until Poll delivers
// one, which lets the tests tell a pending result from a finished one. A recording that cannot
// begin is reported by Start itself, while one that fails later is reported through the
// completion. File checks then show what each ending leaves on disk.
const std::string kClip = std::string(ZORV_DEMO_VOICE_DIR) + "/hello.wav";

// The end argument chooses what follows the file's last sample: silence by default, or a
// disconnect for the unplugged case.
mixer::RecordSource Microphone(const std::string& wav, mixer::RecordFileEnd end = mixer::RecordFileEnd::Silence) {
    mixer::RecordSource source;
    EXPECT_EQ(mixer::RecordSource::FromFile(wav, 0, end, source), mixer::Result::Ok) << wav;
    return source;
}

struct Outcome {
    int code = -1;
    std::string path;
};

// The callback keeps a reference, so the outcome must still exist whenever Poll may deliver a
// completion.
VoiceMessageRecorder::Completion Into(std::optional<Outcome>& outcome) {
    return [&outcome](int code, const std::string& path) { outcome = Outcome{code, path}; };
}

TEST(VoiceMessageRecorder, EndsAtItsLimitWithTheMicrophonesAudio) {
    testsupport::TempDir dir;
    const std::string path = (dir / "0.opus").string();
    // The first option is the limit in milliseconds, the same 600 that the finished file's
    // duration is compared with.
    VoiceMessageRecorder recorder({Microphone(kClip), WriterOptions{600, 32000}});
    std::optional<Outcome> outcome;
    ASSERT_TRUE(recorder.Start(path, Into(outcome)));
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_FALSE(recorder.Start((dir / "1.opus").string(), Into(outcome))) << "one recording at a time";

    int loudest = 0;
    testsupport::WaitUntil([&] { return outcome.has_value(); },
                           [&] {
                               // The level is read before Poll because it drops to 0 once Poll has
                               // ended the recording.
                               loudest = std::max(loudest, recorder.MicLevel());
                               recorder.Poll();
                           });
    ASSERT_TRUE(outcome) << "the recorder did not end at its limit";
    EXPECT_EQ(outcome->code, kRecordOk);
    EXPECT_EQ(outcome->path, path);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(recorder.MicLevel(), 0);
    EXPECT_GT(loudest, 30) << "speech reads as a level well above silence";
    EXPECT_FALSE(fs::exists(dir / "1.opus"));

    EXPECT_EQ(VoiceMessageDurationMs(path), 600);
    auto decoded = DecodeVoiceMessageFile(path, 16000);
    ASSERT_TRUE(decoded) << decoded.message();
    mixer::WavData clip;
    ASSERT_EQ(mixer::ReadWav(kClip, clip), mixer::Result::Ok);
    // The reference is cut to the length of the message, about 9600 samples for 600 ms at 16 kHz,
    // so that only the recorded start of the clip is compared.
    clip.samples.resize(decoded->samples.size());
    EXPECT_GT(voicetest::BestCorrelation(clip.samples, decoded->samples, 32), 0.85)
        << "the message holds the start of what the microphone heard";
}

TEST(VoiceMessageRecorder, StopKeepsWhatWasRecordedAndCancelKeepsNothing) {
    testsupport::TempDir dir;
    // One recorder serves both passes, so the second pass also shows that it can start again after
    // Stop.
    VoiceMessageRecorder recorder({Microphone(kClip), {}});
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        const std::string path = (dir / (cancel ? "cancelled.opus" : "stopped.opus")).string();
        std::optional<Outcome> outcome;
        ASSERT_TRUE(recorder.Start(path, Into(outcome)));
        // Waiting for a level above 0 makes sure there is audio to keep or discard. This wait does
        // not call Poll, so no completion can arrive before the checks below.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.MicLevel() > 0; })) << "no audio arrived";
        if (cancel)
            recorder.Cancel();
        else
            recorder.Stop();
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_FALSE(outcome) << "completions arrive in Poll only";
        // After Stop this delivers the completion; after Cancel it shows that none was left
        // waiting.
        recorder.Poll();
        EXPECT_FALSE(fs::exists(path + ".part"));
        if (cancel) {
            EXPECT_FALSE(outcome) << "a cancelled recording has no completion";
            EXPECT_FALSE(fs::exists(path));
        } else {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->code, kRecordOk);
            // The length depends on how long the wait took in real time, so it is checked against
            // bounds and not an exact value.
            const int ms = VoiceMessageDurationMs(path);
            EXPECT_GT(ms, 0);
            EXPECT_LT(ms, kMaxMessageMs);
        }
        recorder.Cancel();  // nothing to cancel: no effect
    }
}

TEST(VoiceMessageRecorder, ReportsAMissingOrUnpluggedMicrophone) {
    testsupport::TempDir dir;
    {
        VoiceMessageRecorder recorder({mixer::RecordSource::None(), {}});
        std::optional<Outcome> outcome;
        auto started = recorder.Start((dir / "none.opus").string(), Into(outcome));
        ASSERT_FALSE(started);
        EXPECT_NE(started.message().find("no microphone"), std::string::npos) << started.message();
        EXPECT_FALSE(recorder.IsRecording());
    }
    {
        VoiceMessageRecorder recorder({Microphone(kClip), {}});
        std::optional<Outcome> outcome;
        // The microphone works here, so the missing folder is the one reason for Start to fail.
        auto started = recorder.Start((dir / "no-such-folder" / "m.opus").string(), Into(outcome));
        ASSERT_FALSE(started);
        EXPECT_NE(started.message().find("cannot create"), std::string::npos) << started.message();
    }
    // A microphone that stops delivering after a tenth of a second.
    const std::string shortWav = (dir / "short.wav").string();
    // 1600 samples at 16 kHz are 100 ms, enough for the recording to begin before the microphone
    // goes away.
    ASSERT_TRUE(mixer::WriteWav16(shortWav, 16000, 1, std::vector<int16_t>(1600, 3000)));
    VoiceMessageRecorder recorder({Microphone(shortWav, mixer::RecordFileEnd::Disconnect), {}});
    const std::string path = (dir / "lost.opus").string();
    std::optional<Outcome> outcome;
    ASSERT_TRUE(recorder.Start(path, Into(outcome)));
    testsupport::WaitUntil([&] { return outcome.has_value(); }, [&] { recorder.Poll(); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code, kRecordMicrophoneLost);
    // The audio that did arrive is dropped: the completion carries no path, and neither the
    // message nor its partial file remains.
    EXPECT_TRUE(outcome->path.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".part"));
}

}  // namespace
