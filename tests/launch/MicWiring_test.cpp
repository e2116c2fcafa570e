// The microphone recorder wired to the device layer: its permission is the profile's MICROPHONE
// answer through the native bridge, and it records from the profile's microphone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LaunchTestSupport.h"
#include "audio/MicRecorder.h"
#include "launch/MicWiring.h"
#include "launch/NativeFunctions.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "support/WaitUntil.h"

namespace {

// Exercises the single recorder returned by MicRecorder::Instance() with real wiring instead of
// stubs. The fixture stops any recording and signals a pause before it connects the recorder,
// because the instance outlives each test. The test then asks to record twice, first with the
// microphone refused and then granted, and a frame must pass before either answer shows.
class MicWiringTest : public launchtest::LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        Mic().StopRecord();
        Mic().OnApplicationPause(true);
        WireMicRecorder();
    }
    void TearDown() override {
        Mic().StopRecord();
        LaunchTest::TearDown();
    }
    static Base::MicRecorder& Mic() { return Base::MicRecorder::Instance(); }
};

TEST_F(MicWiringTest, TheProfileAnswersThePermissionAndGivesTheMicrophone) {
    const std::string wav = (temp / "mic.wav").string();
    ASSERT_TRUE(mixer::WriteWav16(wav, 16000, 1, std::vector<int16_t>(16000, 100)));
    mixer::RecordSource file;
    ASSERT_EQ(mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Silence, file), mixer::Result::Ok);
    ChangeProfile([&](natives::DeviceProfile& p) {
        p.SetGranted(static_cast<int>(NativeFunctions::PermissionType::MICROPHONE), false);
        p.microphone = file;
    });
    // The counters are shared pointers captured by value because the recorder keeps living after
    // the test body, so a callback it still holds never points at a dead local.
    auto errors = std::make_shared<int>(0);
    auto started = std::make_shared<int>(0);
    const auto start = [started](int rate, int) { *started = rate; };
    Mic().StartRecord(start, [](const uint8_t*, int) {}, [errors] { ++*errors; });
    EXPECT_EQ(*errors, 0) << "the answer comes through the bridge, on a later frame";
    Frame();
    EXPECT_EQ(*errors, 1);
    EXPECT_FALSE(Mic().IsRecording());

    ChangeProfile([](natives::DeviceProfile& p) {
        p.SetGranted(static_cast<int>(NativeFunctions::PermissionType::MICROPHONE), true);
    });
    // The pause signal comes between the refusal and the second request, as in SetUp, so that the
    // request is judged by the changed profile.
    Mic().OnApplicationPause(true);
    Mic().StartRecord(start, [](const uint8_t*, int) {}, [errors] { ++*errors; });
    Frame();
    EXPECT_TRUE(Mic().IsRecording());
    EXPECT_EQ(*started, 16000);
    EXPECT_TRUE(testsupport::WaitUntil([] { return Mic().samplesRecorded() > 0; }));
}

}  // namespace
