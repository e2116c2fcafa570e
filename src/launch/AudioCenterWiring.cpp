/*
 * Joins the audio layer to the device layer without either including the other: an adapter
 * forwards the player interface to natives::AudioCenter, and WireAudioCenter installs a factory
 * that makes it.
 */
#include "launch/AudioCenterWiring.h"

#include "audio/AndroidAudioCenter.h"
#include "launch/natives/DeviceAudioCenter.h"

namespace {

class DevicePlayer final : public DeviceSoundEffectPlayer {
public:
    explicit DevicePlayer(int maxStreams) : center_(maxStreams) {}
    int LoadSound(const std::string& name) override { return center_.LoadSound(name); }
    int LoadAssetSound(const std::string& name) override { return center_.LoadAssetSound(name); }
    void PlaySound(int soundId, float volume) override { center_.PlaySound(soundId, volume); }
    void UnloadSound(int soundId) override { center_.UnloadSound(soundId); }

private:
    natives::AudioCenter center_;
};

}  // namespace

void WireAudioCenter() {
    // Only the factory is stored here; a player and its centre come into being when the factory is
    // called, with the stream count given then.
    AndroidAudioCenter::SetPlayerFactory(
        [](int maxStreams) -> std::unique_ptr<DeviceSoundEffectPlayer> { return std::make_unique<DevicePlayer>(maxStreams); });
}
