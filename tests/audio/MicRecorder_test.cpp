// The microphone recorder over the mixer's file driver: the permission states, what the listener
// receives (every byte of the file, in order, across the buffer's wrap), the measured delay, no
// device, a repeated start or stop, and a listener slower than the buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/MicRecorder.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using Base::MicRecorder;
using Base::MicrophoneState;
using testsupport::LogCapture;

namespace {

constexpr int kRate = 8000;

// Frame i holds i (mod 30000): a gap, an overlap or a piece out of order shows in the values.
std::vector<int16_t> Ramp(int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i % 30000);
    return v;
}

// The device's answers: each request waits until the test answers it, as a phone's dialog would.
struct PermissionDesk {
    int asked = 0;
    std::vector<std::function<void(bool)>> pending;
    MicRecorder::PermissionRequest Request() {
        return [this](std::function<void(bool)> answer) {
            ++asked;
            pending.push_back(std::move(answer));
        };
    }
    void Answer(bool granted) {
        auto answers = std::move(pending);
        pending.clear();
        for (auto& a : answers) a(granted);
    }
};

// Held in a shared pointer that its callbacks keep: a worker may still be finishing its last pass
// when the test ends.
struct Listener : std::enable_shared_from_this<Listener> {
    std::mutex lock;
    std::vector<int16_t> samples;
    std::vector<size_t> pieces;  // bytes of each piece
    int started = 0, errors = 0, startRate = 0, startChannels = 0;

    MicRecorder::MicStartCallback OnStart() {
        return [self = shared_from_this()](int rate, int channels) {
            ++self->started;
            self->startRate = rate;
            self->startChannels = channels;
        };
    }
    MicRecorder::RecordDataCallback OnData() {
        return [self = shared_from_this()](const uint8_t* data, int length) {
            std::lock_guard<std::mutex> hold(self->lock);
            const size_t at = self->samples.size();
            self->samples.resize(at + static_cast<size_t>(length) / 2);
            std::memcpy(self->samples.data() + at, data, static_cast<size_t>(length));
            self->pieces.push_back(static_cast<size_t>(length));
        };
    }
    MicRecorder::ErrorCallback OnError() {
        return [self = shared_from_this()] { ++self->errors; };
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return samples.size();
    }
};

class MicRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Mic().StopRecord();
        Mic().OnApplicationPause(true);
        Mic().SetPermissionRequest(desk_.Request());
        UseFile(Ramp(kRate * 3), 0, mixer::RecordFileEnd::Silence);
    }
    void TearDown() override {
        Mic().StopRecord();
        Mic().SetPermissionRequest({});
    }
    static MicRecorder& Mic() { return MicRecorder::Instance(); }

    void UseFile(const std::vector<int16_t>& samples, uint32_t delayMs, mixer::RecordFileEnd end) {
        const std::string path = (dir_ / "mic.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(path, kRate, 1, samples));
        mixer::RecordSource source;
        ASSERT_EQ(mixer::RecordSource::FromFile(path, delayMs, end, source), mixer::Result::Ok);
        Mic().SetRecordSource(source);
    }
    void StartGranted(Listener& l) {
        Mic().StartRecord(l.OnStart(), l.OnData(), l.OnError());
        desk_.Answer(true);
    }

    testsupport::TempDir dir_;
    PermissionDesk desk_;
};

}  // namespace

TEST_F(MicRecorderTest, ARefusalIsRememberedUntilTheAppIsPaused) {
    auto lp = std::make_shared<Listener>();
    Listener& l = *lp;
    Mic().StartRecord(l.OnStart(), l.OnData(), l.OnError());
    EXPECT_EQ(desk_.asked, 1);
    EXPECT_FALSE(Mic().IsRecording());
    desk_.Answer(false);
    EXPECT_EQ(Mic().microphonestate(), MicrophoneState::Inactve);
    EXPECT_EQ(l.errors, 1);
    EXPECT_EQ(l.started, 0);

    // Refused before: onError at once, nothing asked.
    Mic().StartRecord(l.OnStart(), l.OnData(), l.OnError());
    EXPECT_EQ(desk_.asked, 1);
    EXPECT_EQ(l.errors, 2);
    EXPECT_FALSE(Mic().IsRecording());

    // A pause forgets the answer; a grant then begins the recording.
    Mic().OnApplicationPause(false);
    EXPECT_EQ(Mic().microphonestate(), MicrophoneState::Inactve);
    Mic().OnApplicationPause(true);
    EXPECT_EQ(Mic().microphonestate(), MicrophoneState::Unknown);
    StartGranted(l);
    EXPECT_EQ(desk_.asked, 2);
    EXPECT_EQ(Mic().microphonestate(), MicrophoneState::Active);
    EXPECT_TRUE(Mic().IsRecording());
    EXPECT_EQ(l.started, 1);
    EXPECT_EQ(l.startRate, kRate);
    EXPECT_EQ(l.startChannels, 1);
    EXPECT_EQ(l.errors, 2);
}

TEST_F(MicRecorderTest, APermissionRequestThatThrowsAnswersFalse) {
    LogCapture log;
    Mic().SetPermissionRequest([](std::function<void(bool)>) { throw std::runtime_error("no bridge"); });
    std::vector<bool> answers;
    Mic().AuthMicrophone([&](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(log.Has(LogCapture::kException, "no bridge"));
    // The failed waiter is gone: a later answer reaches only later waiters.
    Mic().SetPermissionRequest(desk_.Request());
    Mic().AuthMicrophone([&](bool granted) { answers.push_back(granted); });
    desk_.Answer(true);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));

    auto lp = std::make_shared<Listener>();
    Listener& l = *lp;
    Mic().OnApplicationPause(true);
    Mic().SetPermissionRequest([](std::function<void(bool)>) { throw std::runtime_error("no bridge"); });
    Mic().StartRecord(l.OnStart(), l.OnData(), l.OnError());
    EXPECT_EQ(l.errors, 1);
    EXPECT_FALSE(Mic().IsRecording());
}

TEST_F(MicRecorderTest, TheListenerGetsEveryFrameInOrderAcrossTheBuffersWrap) {
    const int frames = kRate * 3 / 2;  // the one-second buffer wraps once
    UseFile(Ramp(frames), 0, mixer::RecordFileEnd::Silence);
    auto lp = std::make_shared<Listener>();
    Listener& l = *lp;
    StartGranted(l);
    ASSERT_TRUE(Mic().IsRecording());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return l.Count() >= static_cast<size_t>(frames) + 80; }));
    Mic().StopRecord();
    std::lock_guard<std::mutex> hold(l.lock);
    const std::vector<int16_t> expected = Ramp(frames);
    ASSERT_GE(l.samples.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), l.samples.begin()));
    for (size_t i = expected.size(); i < l.samples.size(); ++i) ASSERT_EQ(l.samples[i], 0) << i;  // then silence
    // Some piece ends exactly at the buffer's end: the tail, handed over before the wrapped head.
    size_t at = 0;
    bool tailAtEnd = false;
    for (size_t bytes : l.pieces) {
        at += bytes;
        tailAtEnd = tailAtEnd || at == static_cast<size_t>(kRate) * 2;
    }
    EXPECT_TRUE(tailAtEnd);
}

TEST_F(MicRecorderTest, TheDelayIsTheDriversDeliveryDelay) {
    for (uint32_t delay : {0u, 150u}) {
        SCOPED_TRACE(delay);
        Mic().StopRecord();
        UseFile(Ramp(kRate), delay, mixer::RecordFileEnd::Silence);
        LogCapture log;
        auto lp = std::make_shared<Listener>();
        Listener& l = *lp;
        StartGranted(l);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Mic().samplesRecorded() > 0; }));
        EXPECT_NEAR(Mic().MicrophoneDelay(), static_cast<int>(delay), 10);
        EXPECT_EQ(log.Count(LogCapture::kLog, "MicrophoneDelay : " + std::to_string(Mic().MicrophoneDelay()) + "(ms)"), 1u);
        EXPECT_EQ(Mic().PlaybackDelay(), 0);
    }
}

TEST_F(MicRecorderTest, WithoutADeviceNothingStarts) {
    Mic().SetRecordSource(mixer::RecordSource::None());
    LogCapture log;
    auto lp = std::make_shared<Listener>();
    Listener& l = *lp;
    StartGranted(l);
    EXPECT_TRUE(log.Has(LogCapture::kError, "No recording devices found/plugged in!  Aborting."));
    EXPECT_FALSE(Mic().IsRecording());
    EXPECT_EQ(l.started, 0);
    EXPECT_EQ(l.errors, 0);
    // Nothing was left running: a recording with a device starts at once.
    UseFile(Ramp(kRate), 0, mixer::RecordFileEnd::Silence);
    StartGranted(l);
    EXPECT_TRUE(Mic().IsRecording());
}

TEST_F(MicRecorderTest, ASecondStartIsIgnoredAndARestartGetsItsOwnSystem) {
    auto firstp = std::make_shared<Listener>(), secondp = std::make_shared<Listener>();
    Listener &first = *firstp, &second = *secondp;
    StartGranted(first);
    ASSERT_TRUE(Mic().IsRecording());
    Mic().StartRecord(second.OnStart(), second.OnData(), second.OnError());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return first.Count() > 400; }));
    EXPECT_EQ(second.started, 0);
    EXPECT_EQ(second.Count(), 0u);

    // Stopped and begun again at once, before the old worker's next pass: both run apart.
    Mic().StopRecord();
    Mic().StopRecord();
    EXPECT_FALSE(Mic().IsRecording());
    Mic().StartRecord(second.OnStart(), second.OnData(), second.OnError());
    EXPECT_TRUE(Mic().IsRecording());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return second.Count() > 400; }));
    std::lock_guard<std::mutex> hold(second.lock);
    EXPECT_EQ(second.samples[0], 0);
    EXPECT_EQ(second.samples[400], 400);
}

TEST_F(MicRecorderTest, AListenerSlowerThanTheBufferIsReported) {
    LogCapture log;
    auto lp = std::make_shared<Listener>();
    Listener& l = *lp;
    auto slept = std::make_shared<bool>(false);  // the worker's alone
    Mic().StartRecord(l.OnStart(), [slept](const uint8_t*, int) {
        if (!*slept) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        *slept = true;
    }, l.OnError());
    desk_.Answer(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Has(LogCapture::kWarning, "recorded data was overwritten"); }));
}
