/*
 * Records a take from a WAV file into AAC, mixes it with a song into an MP3, and measures both
 * results by decoding them. The steps feed one another: the recorder's file is the encoder's voice
 * input, and the delay read from the microphone is passed to the encoder with it. Both waits go
 * through PumpUntil, which drives the timer manager from the calling thread. A step that fails
 * returns early through Failed, and the result keeps the fields filled so far.
 */
#include "app/DemoMicrophone.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/AACDecodeHandel.h"
#include "audio/AACFileRecorder.h"
#include "audio/MicRecorder.h"
#include "audio/SingSongEncoder.h"
#include "base/TimerManager.h"
#include "launch/natives/DeviceProfile.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace fs = std::filesystem;

namespace {

constexpr float kTakeSeconds = 5.0f;
constexpr int kKnownDelayMs = 40;
constexpr int kMicrophonePermission = 5;
constexpr auto kPass = std::chrono::milliseconds(10);
// Applies to each PumpUntil call separately, so recording and encoding may take up to this long
// each. It has to stay above kTakeSeconds, or the wait would give up before the take ends.
constexpr auto kLimit = std::chrono::seconds(60);

// Pumps the timers (the recorder's time limit) until done holds or the limit passes.
bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    // The condition is tested before the clock, so one that already holds costs no wait, and one
    // that came true in the last pass still counts as success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Base::TimerManager::Instance().Update();
        std::this_thread::sleep_for(kPass);
    }
    return true;
}

// Seconds of the ADTS stream through our AAC decoder: the decoded samples of every frame; -1 when
// nothing decodes.
double AacSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> frame(Base::AACDecodeHandel::kFrameBufferBytes);
    Base::AACDecodeHandel decoder;
    uint64_t bytes = 0;
    int rate = 0, channels = 0;
    for (int size; (size = Base::AACDecodeHandel::GetOneADTSFrame(&in, frame)) > 0;) {
        int out = 0;
        // One frame that fails to decode makes the whole result -1 instead of a shorter duration.
        if (!decoder.DecodeFrameBuffer(frame.data(), size, out)) return -1;
        bytes += static_cast<uint64_t>(out);
        rate = decoder.SampleRate();
        channels = decoder.Channel();
    }
    // Both are still 0 when no frame was read, which would make the division below one by zero.
    if (rate <= 0 || channels <= 0) return -1;
    // Two bytes per 16-bit sample: 882000 bytes at 44100 Hz in 2 channels are 882000 / 176400 = 5
    // s. The rate and channel count are those of the last frame, so they are taken to be the same
    // throughout the file.
    return static_cast<double>(bytes) / (2.0 * channels * rate);
}

// Seconds of an audio file through the mixer's decoders, counted exactly; -1 when it does not open.
double MixerSeconds(const std::string& path) {
    mixer::System* system = nullptr;
    mixer::System::Create(&system);
    system->SetOutput(mixer::OutputType::NoSoundNrt);
    system->Init(1);
    mixer::Sound* sound = nullptr;
    double seconds = -1;
    if (system->CreateStream(path, mixer::mode::AccurateTime, nullptr, &sound) == mixer::Result::Ok) {
        uint32_t frames = 0;
        float rate = 0;
        // The value stays -1 unless both queries succeed with a positive rate; 220500 frames at
        // 44100 Hz give 5 s. The system is released on either outcome.
        if (sound->GetLength(frames, mixer::TimeUnit::Pcm) == mixer::Result::Ok &&
            sound->GetDefaults(rate) == mixer::Result::Ok && rate > 0)
            seconds = frames / static_cast<double>(rate);
    }
    system->Release();
    return seconds;
}

DemoMicrophoneResult Failed(DemoMicrophoneResult r, std::string why) {
    r.ok = false;
    r.error = std::move(why);
    return r;
}

}  // namespace

std::string DemoTakeDir() { return ZORV_DEMO_TAKE_DIR; }

DemoMicrophoneResult RunDemoMicrophone(const std::string& takeDir, const std::string& outDir) {
    DemoMicrophoneResult r;
    r.knownDelayMs = kKnownDelayMs;
    r.aacPath = (fs::path(outDir) / "take.aac").string();
    r.mp3Path = (fs::path(outDir) / "song.mp3").string();
    const std::string take = (fs::path(takeDir) / "take.wav").string();
    const std::string song = (fs::path(takeDir) / "song.wav").string();
    std::error_code ec;
    // A folder that already exists leaves ec clear, so a rerun goes on with the same folder.
    fs::create_directories(outDir, ec);
    if (ec) return Failed(r, "cannot create " + outDir + ": " + ec.message());
    mixer::RecordSource source;
    if (const mixer::Result read = mixer::RecordSource::FromFile(take, kKnownDelayMs, mixer::RecordFileEnd::Silence, source);
        read != mixer::Result::Ok)
        return Failed(r, "the take: " + mixer::RecordSource::Describe(take, read));

    auto& mic = Base::MicRecorder::Instance();
    mic.SetRecordSource(source);
    // The answer is given inside the request itself, so it does not depend on a later timer pass,
    // and IsRecording can be tested right after StartRecord.
    mic.SetPermissionRequest([](std::function<void(bool)> answer) {
        answer(natives::DeviceProfile::Current().IsGranted(kMicrophonePermission));
    });
    auto& recorder = Base::AACFileRecorder::Instance();
    recorder.StartRecord(r.aacPath, kTakeSeconds);
    if (!mic.IsRecording()) {
        recorder.StopRecord();
        return Failed(r, "the microphone did not start (refused, or no device)");
    }
    // Waits for the file to be closed as well as for the recorder to stop, because the next steps
    // read that file back.
    const bool recorded = PumpUntil([&] { return !recorder.IsWorking() && !recorder.IsFileOpen(); });
    r.delayMs = mic.MicrophoneDelay();
    mic.SetPermissionRequest({});
    if (!recorded) return Failed(r, "the take did not finish within a minute");
    r.aacSeconds = AacSeconds(r.aacPath);
    if (r.aacSeconds <= 0) return Failed(r, "the take " + r.aacPath + " does not decode");

    // The voice reached the recording delayMs late: its first delayMs are skipped to line it up.
    Base::SingSongEncoder encoder(song, 0.8f, 1.0f, r.aacPath, 1.0f, nullptr, 1.0f, r.delayMs, r.mp3Path, 70, 44100, 2);
    // A failure also ends the wait, so it does not cost the full limit; the second IsDone test
    // then tells success from failure or a timeout.
    if (!PumpUntil([&] { return encoder.IsDone() || encoder.HasFailed(); }) || !encoder.IsDone())
        return Failed(r, "the song " + r.mp3Path + " was not written");
    r.mp3Seconds = MixerSeconds(r.mp3Path);
    if (r.mp3Seconds <= 0) return Failed(r, "the song " + r.mp3Path + " does not decode");
    r.ok = true;
    return r;
}

void PrintDemoMicrophone(const DemoMicrophoneResult& r) {
    if (!r.ok) {
        std::printf("  microphone:     FAILED: %s\n", r.error.c_str());
        return;
    }
    // The two delays are only shown side by side: a difference between them does not make the step
    // fail.
    std::printf("  microphone:     delay %d ms measured (the file driver delivers %d ms late)\n", r.delayMs,
                r.knownDelayMs);
    std::printf("  recording:      %s, %.3f s of AAC (ADTS)\n", r.aacPath.c_str(), r.aacSeconds);
    std::printf("  finished song:  %s, %.3f s of MP3\n", r.mp3Path.c_str(), r.mp3Seconds);
}
