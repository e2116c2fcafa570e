// AACFileRecorder: a timed recording from the file driver is a file of ADTS frames and nothing
// else, that ffprobe reads as AAC; a second start is ignored with its time limit; a recording
// whose microphone never starts closes its empty file at StopRecord.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "AacTestSupport.h"
#include "audio/AACFileRecorder.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using Base::AACFileRecorder;
using Base::MicRecorder;
using Base::TimerManager;

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AACFileRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MicRecorder::Instance().OnApplicationPause(true);
        MicRecorder::Instance().SetPermissionRequest([](std::function<void(bool)> answer) { answer(true); });
        const std::string wav = (dir_ / "mic.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav, 44100, 1, aactest::SpeechLike(3.0, 44100)));
        mixer::RecordSource source;
        ASSERT_EQ(mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Silence, source), mixer::Result::Ok);
        MicRecorder::Instance().SetRecordSource(source);
    }
    void TearDown() override {
        Recorder().StopRecord();
        EXPECT_TRUE(testsupport::WaitUntil([] { return !Recorder().IsFileOpen(); }));
        MicRecorder::Instance().SetPermissionRequest({});
    }
    static AACFileRecorder& Recorder() { return AACFileRecorder::Instance(); }
    static bool PumpTimersUntil(const std::function<bool()>& done) {
        return testsupport::WaitUntil(done, [] { TimerManager::Instance().Update(); });
    }
    testsupport::TempDir dir_;
};

TEST_F(AACFileRecorderTest, ATimedRecordingIsAFileOfAdtsFramesOnly) {
    const std::string path = (dir_ / "take.aac").string();
    Recorder().StopRecord();  // idle: nothing
    Recorder().StartRecord(path, 1.0f);
    EXPECT_TRUE(Recorder().IsWorking());
    ASSERT_TRUE(PumpTimersUntil([] { return !Recorder().IsWorking(); }));
    ASSERT_TRUE(testsupport::WaitUntil([] { return !Recorder().IsFileOpen(); }));
    const auto bytes = Bytes(path);
    const auto frames = aactest::FramesBackToBack(bytes);
    ASSERT_FALSE(frames.empty()) << "the file holds something besides ADTS frames";
    const aactest::Probe probe = aactest::ProbeFile(path);
    EXPECT_EQ(probe.format, "aac");
    EXPECT_EQ(probe.rate, 44100);
    // The timer fires after one second at the earliest, later on a loaded machine; the microphone
    // and the encoder keep pace with real time, less what is still on its way at the stop.
    EXPECT_GT(probe.seconds, 0.5);
    EXPECT_LT(probe.seconds, 3.0);
    EXPECT_NEAR(probe.seconds, frames.size() * 1024 / 44100.0, 1e-9);
}

TEST_F(AACFileRecorderTest, AStartWhileWorkingIsIgnoredWithItsTimeLimit) {
    const std::string first = (dir_ / "first.aac").string(), second = (dir_ / "second.aac").string();
    Recorder().StartRecord(first, 0);
    Recorder().StartRecord(second, 0.2f);
    EXPECT_FALSE(std::filesystem::exists(second));
    // Timers fire in the order they are due: had the ignored start set its limit, it would have
    // stopped the recording before this one fires.
    bool marker = false;
    TimerManager::Instance().AddDelayTimer(0.3f, [&] { marker = true; });
    ASSERT_TRUE(PumpTimersUntil([&] { return marker; }));
    EXPECT_TRUE(Recorder().IsWorking());
    Recorder().StopRecord();
    EXPECT_FALSE(Recorder().IsWorking());
}

TEST_F(AACFileRecorderTest, WithoutAMicrophoneStopRecordClosesTheEmptyFile) {
    MicRecorder::Instance().SetRecordSource(mixer::RecordSource::None());
    const std::string path = (dir_ / "none.aac").string();
    Recorder().StartRecord(path, 0);
    EXPECT_TRUE(Recorder().IsWorking());
    EXPECT_TRUE(Recorder().IsFileOpen());
    Recorder().StopRecord();
    EXPECT_FALSE(Recorder().IsFileOpen());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

}  // namespace
