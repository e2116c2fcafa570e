// The audio device output through SDL2. The device pulls blocks on SDL's audio thread; the
// callback mixes them under the system's lock (silence while suspended; the device itself is never
// paused from under that lock, since SDL holds its own device lock around the callback). SDL's
// dummy and disk drivers are no device.
#include <SDL.h>

#include <cstring>

#include "platform/mixer/MixerCore.h"

namespace mixer::detail {
namespace {

class DeviceOutput final : public Output {
public:
    ~DeviceOutput() override { Stop(); }
    Result Start(Core& core) override {
        core_ = &core;
        SDL_AudioSpec want{};
        want.freq = core.rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &DeviceOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return Result::ErrOutputInit;
        SDL_PauseAudioDevice(device_, 0);
        return Result::Ok;
    }
    void Stop() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    bool RealTime() const override { return true; }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<DeviceOutput*>(user);
        const int frames = len / static_cast<int>(2 * sizeof(float));
        std::lock_guard<std::mutex> lock(self->core_->mu);
        if (self->core_->suspended) {
            std::memset(stream, 0, static_cast<size_t>(len));
            return;
        }
        self->core_->MixLocked(reinterpret_cast<float*>(stream), frames);
    }
    Core* core_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

bool SdlAudioReady() {
    // SDL's audio brings up its events, which by default take over SIGINT and SIGTERM and turn
    // them into quit events nobody reads here. The host handles its stop signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "disk") != 0;
}

namespace {
bool DeviceExists() { return SdlAudioReady() && SDL_GetNumAudioDevices(0) > 0; }
}  // namespace

std::unique_ptr<Output> MakeDeviceOutput() {
    if (!DeviceExists()) return nullptr;
    return std::make_unique<DeviceOutput>();
}

}  // namespace mixer::detail
