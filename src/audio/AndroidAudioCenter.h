#pragma once
// AndroidAudioCenter: short sound effects through the device layer's sound-effect player, for
// effects that must start with the least delay. One shared player, created on first use with the
// argument 10; each operation forwards one call to it and returns its result.
//
// The device layer sits above this folder: the host gives the way to create the player
// (SetPlayerFactory). Without one, the operations log an error and do nothing (loads return 0).
// Main thread only.
#include <functional>
#include <memory>
#include <string>

class DeviceSoundEffectPlayer {
public:
    virtual ~DeviceSoundEffectPlayer() = default;
    virtual int LoadSound(const std::string& name) = 0;
    virtual int LoadAssetSound(const std::string& name) = 0;
    virtual void PlaySound(int soundId, float volume) = 0;
    virtual void UnloadSound(int soundId) = 0;
};

class AndroidAudioCenter {
public:
    static constexpr int kPlayerArgument = 10;
    using PlayerFactory = std::function<std::unique_ptr<DeviceSoundEffectPlayer>(int argument)>;

    AndroidAudioCenter() = delete;

    // Also drops a player made by an earlier factory, so the next call creates one anew.
    static void SetPlayerFactory(PlayerFactory factory);

    static int LoadSound(const std::string& name);
    static int LoadAssetSound(const std::string& name);
    static void PlaySound(int soundId, float volume);
    static void UnloadSound(int soundId);

private:
    static DeviceSoundEffectPlayer* Player(const char* operation);
};
