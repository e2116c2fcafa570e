// The capture device driver through SDL2: one driver per capture device that SDL reports, read
// as 32-bit float at the device's own rate and channel count (more than two channels are taken as
// two). SDL's audio thread hands over each captured block; the callback writes it under the
// system's lock. The device is opened and closed without that lock, since SDL holds its own
// device lock around the callback.
#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/mixer/MixerCore.h"

namespace mixer::detail {
namespace {

constexpr int kMaxChannels = 2;

// SDL's device list and opens are not meant for several threads at once.
std::mutex& SdlLock() {
    static std::mutex lock;
    return lock;
}

class CaptureRecordInput final : public RecordInput {
public:
    CaptureRecordInput(int index, int sampleRate, int channels)
        : index_(index), rate_(sampleRate), channels_(channels) {}
    ~CaptureRecordInput() override { Stop(); }

    Result Start(Core& core, uint64_t generation) override {
        core_ = &core;
        generation_ = generation;
        std::lock_guard<std::mutex> sdl(SdlLock());
        const char* name = SDL_GetAudioDeviceName(index_, 1);
        if (!name) return Result::ErrRecordNotFound;
        SDL_AudioSpec want{};
        want.freq = rate_;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(channels_);
        want.samples = 512;
        want.callback = &CaptureRecordInput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
        if (device_ == 0) return Result::ErrRecordNotFound;
        SDL_PauseAudioDevice(device_, 0);
        return Result::Ok;
    }

    void Stop() override {
        std::lock_guard<std::mutex> sdl(SdlLock());
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<CaptureRecordInput*>(user);
        const size_t frames = static_cast<size_t>(len) / (sizeof(float) * static_cast<size_t>(self->channels_));
        std::lock_guard<std::mutex> lock(self->core_->mu);
        self->core_->RecordFramesLocked(self->generation_, reinterpret_cast<const float*>(stream), self->channels_,
                                        frames);
    }

    const int index_, rate_, channels_;
    Core* core_ = nullptr;
    uint64_t generation_ = 0;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

int CaptureDeviceCount() {
    std::lock_guard<std::mutex> sdl(SdlLock());
    if (!SdlAudioReady()) return 0;
    return std::max(0, SDL_GetNumAudioDevices(1));
}

bool CaptureDeviceInfo(int index, std::string& name, int& sampleRate, int& channels) {
    std::lock_guard<std::mutex> sdl(SdlLock());
    if (!SdlAudioReady() || index < 0 || index >= SDL_GetNumAudioDevices(1)) return false;
    const char* deviceName = SDL_GetAudioDeviceName(index, 1);
    SDL_AudioSpec spec{};
    if (!deviceName || SDL_GetAudioDeviceSpec(index, 1, &spec) != 0) return false;
    name = deviceName;
    sampleRate = spec.freq > 0 ? spec.freq : 48000;
    channels = std::clamp(static_cast<int>(spec.channels), 1, kMaxChannels);
    return true;
}

std::unique_ptr<RecordInput> MakeCaptureRecordInput(int index, int sampleRate, int channels) {
    if (sampleRate <= 0 || channels < 1 || channels > kMaxChannels) return nullptr;
    return std::make_unique<CaptureRecordInput>(index, sampleRate, channels);
}

}  // namespace mixer::detail
