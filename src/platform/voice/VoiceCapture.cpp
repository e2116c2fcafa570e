/*
 * Turns microphone audio into Opus packets. Start builds the mixer system, the looping buffer and
 * the encoder in a State, begins recording and only then launches the worker, which runs Work
 * until the destructor stops it. Each pass takes the newly recorded frames through mixing and
 * resampling into pending, then encodes whole 20 ms frames from it. Between launch and join only
 * the worker touches State; callers reach it through the atomic volume, pause, stop and packet
 * count.
 */
#include "platform/voice/VoiceCapture.h"

#include <opus/opus.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace voice {

namespace {

constexpr int kDriver = 0;
constexpr auto kPass = std::chrono::milliseconds(10);
// In bits per second, which makes an average 20 ms packet about 24000 / 50 / 8 = 60 bytes.
constexpr int kBitrate = 24000;

}  // namespace

struct VoiceCapture::State {
    mixer::System* system = nullptr;
    mixer::Sound* sound = nullptr;
    OpusEncoder* encoder = nullptr;
    PacketSink sink;
    int rate = 0;
    int channels = 0;
    uint32_t soundFrames = 0;
    // Linear resampling from the driver's rate: the position of the next output sample between the
    // last input sample (previous) and the next one.
    double phase = 0;
    float previous = 0;
    std::vector<float> pending;  // mono samples at kVoiceRate not yet encoded

    // Cleans up a half-built state too, since Start's early returns rely on it. Recording stops
    // before the sound it writes into is released, and the system goes last.
    ~State() {
        if (encoder) opus_encoder_destroy(encoder);
        if (system) {
            system->RecordStop(kDriver);
            if (sound) sound->Release();
            system->Release();
        }
    }
};

sys::Result<std::unique_ptr<VoiceCapture>> VoiceCapture::Start(const mixer::RecordSource& source, PacketSink sink) {
    auto s = std::make_unique<State>();
    s->sink = std::move(sink);
    if (mixer::System::Create(&s->system) != mixer::Result::Ok) return sys::Fail("cannot create a mixer system");
    s->system->SetOutput(mixer::OutputType::NoSoundNrt);
    s->system->SetRecordSource(source);
    if (s->system->Init(4) != mixer::Result::Ok) return sys::Fail("cannot start the microphone's mixer system");
    int drivers = 0;
    s->system->GetRecordNumDrivers(drivers);
    std::string name;
    if (drivers <= 0 || s->system->GetRecordDriverInfo(kDriver, name, s->rate, s->channels) != mixer::Result::Ok ||
        s->rate <= 0 || s->channels <= 0)
        return sys::Fail("no microphone to record from");
    mixer::CreateSoundInfo info;
    // One second of 16-bit samples: 48000 Hz stereo gives 48000 * 2 * 2 = 192000 bytes.
    info.length = static_cast<uint32_t>(s->rate * s->channels * 2);
    info.channels = s->channels;
    info.defaultFrequency = s->rate;
    info.format = mixer::SoundFormat::Pcm16;
    if (s->system->CreateSound("", mixer::mode::LoopNormal | mixer::mode::OpenUser, &info, &s->sound) !=
        mixer::Result::Ok)
        return sys::Fail("cannot make the microphone's buffer");
    s->soundFrames = static_cast<uint32_t>(s->rate);
    int error = 0;
    s->encoder = opus_encoder_create(kVoiceRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !s->encoder) return sys::Fail(std::string("cannot make the voice encoder: ") + opus_strerror(error));
    opus_encoder_ctl(s->encoder, OPUS_SET_BITRATE(kBitrate));
    if (s->system->RecordStart(kDriver, s->sound, true) != mixer::Result::Ok)
        return sys::Fail("the microphone did not start");
    std::unique_ptr<VoiceCapture> capture(new VoiceCapture(std::move(s)));
    capture->worker_ = std::thread([c = capture.get()] { c->Work(); });
    return capture;
}

VoiceCapture::VoiceCapture(std::unique_ptr<State> state) : s_(std::move(state)) {}

// The join must come before s_ is destroyed, because Work uses it until it returns. The sink may
// still be called until then, so what it uses must outlive this object.
VoiceCapture::~VoiceCapture() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void VoiceCapture::Work() {
    State& s = *s_;
    const uint32_t frameBytes = static_cast<uint32_t>(s.channels) * 2;
    const double step = static_cast<double>(s.rate) / kVoiceRate;  // input samples per output sample
    uint32_t last = 0;
    std::vector<uint8_t> packet(1500);
    while (!stop_) {
        s.system->Update();
        uint32_t position = 0;
        if (s.system->GetRecordPosition(kDriver, position) == mixer::Result::Ok && position != last) {
            // Frames recorded since the last pass, across the buffer's end if needed: with 48000
            // frames, last 47900 and position 100 give 200, which Lock returns as two pieces.
            const uint32_t delta = position > last ? position - last : position + s.soundFrames - last;
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t len1 = 0, len2 = 0;
            if (s.sound->Lock(last * frameBytes, delta * frameBytes, &p1, &p2, &len1, &len2) == mixer::Result::Ok) {
                const float volume = volume_;
                for (const auto& [piece, bytes] : {std::pair{p1, len1}, std::pair{p2, len2}}) {
                    if (!piece) continue;
                    const auto* samples = static_cast<const int16_t*>(piece);
                    for (uint32_t f = 0; f < bytes / frameBytes; ++f) {
                        float mono = 0;
                        for (int c = 0; c < s.channels; ++c) mono += samples[f * s.channels + c];
                        // Averages the channels and scales to -1..1: stereo samples 16384 and 0
                        // give 16384 / 65536 = 0.25 before the volume.
                        mono = mono / (32768.0f * s.channels) * volume;
                        // Output samples that fall between the previous input sample and this one.
                        while (s.phase <= 1.0) {
                            s.pending.push_back(s.previous + static_cast<float>(s.phase) * (mono - s.previous));
                            // At 48000 Hz step is 3, so one output sample is made per three
                            // inputs; at 8000 Hz it is 0.5 and each input after the first gives
                            // two. phase and previous persist between passes, so the pieces join
                            // without a gap.
                            s.phase += step;
                        }
                        s.phase -= 1.0;
                        s.previous = mono;
                    }
                }
                s.sound->Unlock(p1, p2, len1, len2);
            }
            last = position;
        }
        size_t used = 0;
        while (s.pending.size() - used >= kVoiceFrameSamples) {
            float* frame = s.pending.data() + used;
            for (int i = 0; i < kVoiceFrameSamples; ++i) frame[i] = std::clamp(frame[i], -1.0f, 1.0f);
            used += kVoiceFrameSamples;
            // used has already moved on, so frames that fall due during a pause are dropped rather
            // than kept for later.
            if (paused_) continue;
            const opus_int32 n = opus_encode_float(s.encoder, frame, kVoiceFrameSamples, packet.data(),
                                                   static_cast<opus_int32>(packet.size()));
            if (n <= 0) continue;
            ++packets_;
            s.sink(std::vector<uint8_t>(packet.begin(), packet.begin() + n));
        }
        // Fewer than kVoiceFrameSamples samples remain, and they begin the next frame.
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
        std::this_thread::sleep_for(kPass);
    }
}

}  // namespace voice
