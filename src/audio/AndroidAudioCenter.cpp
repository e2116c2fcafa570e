/*
 * Creates the sound-effect player lazily and forwards the four operations to it. Each operation
 * fetches the player through Player(), which calls the factory when none is held, and falls back
 * to 0 or to doing nothing when there is still none.
 */
#include "audio/AndroidAudioCenter.h"

#include "log/Debugger.h"

namespace {

struct Shared {
    AndroidAudioCenter::PlayerFactory factory;
    std::unique_ptr<DeviceSoundEffectPlayer> player;
};

Shared& State() {
    static Shared shared;
    return shared;
}

}  // namespace

void AndroidAudioCenter::SetPlayerFactory(PlayerFactory factory) {
    State().player.reset();
    State().factory = std::move(factory);
}

DeviceSoundEffectPlayer* AndroidAudioCenter::Player(const char* operation) {
    Shared& s = State();
    // A factory that returns null is asked again at the next operation, since only a non-null
    // player ends the attempts.
    if (!s.player && s.factory) s.player = s.factory(kPlayerArgument);
    if (!s.player) Debugger::LogError(std::string("AndroidAudioCenter.") + operation + ": no sound-effect player on this device");
    return s.player.get();
}

int AndroidAudioCenter::LoadSound(const std::string& name) {
    DeviceSoundEffectPlayer* player = Player("LoadSound");
    return player ? player->LoadSound(name) : 0;
}

int AndroidAudioCenter::LoadAssetSound(const std::string& name) {
    DeviceSoundEffectPlayer* player = Player("LoadAssetSound");
    return player ? player->LoadAssetSound(name) : 0;
}

void AndroidAudioCenter::PlaySound(int soundId, float volume) {
    if (DeviceSoundEffectPlayer* player = Player("PlaySound")) player->PlaySound(soundId, volume);
}

void AndroidAudioCenter::UnloadSound(int soundId) {
    if (DeviceSoundEffectPlayer* player = Player("UnloadSound")) player->UnloadSound(soundId);
}
