#pragma once
// SoundManager: the one owner of the main mixer system. Builds the six channel groups with the
// karaoke effect units, keeps loaded sounds by name, tracks every started channel until it ends
// (finish callbacks and auto release run in Update), finishes non-blocking loads and pauses,
// resumes and releases every registered system.
//
// Call flow: Init once -> Update every frame -> SystemPause/SystemResume with the app -> Release
// (a later Init builds everything again). Engine failures never throw: each result is stored and
// passed to ERRCHECK, which logs it, and the operation goes on. Main thread only (see Sound for
// the position waiters).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "base/Singleton.h"
#include "platform/mixer/Channel.h"
#include "platform/mixer/MixerTypes.h"

namespace mixer {
class ChannelGroup;
class Dsp;
class System;
}  // namespace mixer

namespace Base {

class Sound;

// Where the main system's output goes. The default picks the audio device where one exists and
// the real-time null output otherwise; the file writer and the silent non-real-time output mix
// inside Update (framesPerUpdate frames per call, or the engine clock's elapsed time when 0).
struct SoundOutputOptions {
    mixer::OutputType output = mixer::OutputType::Auto;
    std::string file;
    uint32_t framesPerUpdate = 0;
};

class SoundManager : public Singleton<SoundManager> {
public:
    using FinishCallback = std::function<void()>;

    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void Init();
    void Init(const SoundOutputOptions& options);
    void Update();
    void Release();

    void AddSystem(mixer::System* system);
    void RemoveSystem(mixer::System* system);
    void SystemPause();
    void SystemResume();

    // Null for Num or an unknown value, and before Init.
    mixer::ChannelGroup* GetChannelGroup(GroupName group) const;
    float GetGroupVolume(GroupName group);
    void SetGroupVolume(GroupName group, float volume);
    bool GetGroupMute(GroupName group);
    void SetGroupMute(GroupName group, bool mute);
    bool GetGroupPaused(GroupName group);
    void SetGroupPaused(GroupName group, bool paused);

    // Null bypasses the voice reverb; a record enables it with all thirteen values.
    void SetVoiceReverb(const ReverbParams* reverb);
    // Below 0.5 bypasses the voice pitch shifter.
    void SetVoicePitch(float pitch);
    // Within 0.001 of 1 bypasses both accompaniment pitch shifters.
    void SetAccompanyPitch(float pitch);

    // extra: name is a full path or URL, not a resource name. A name already loaded returns its
    // sound unchanged. Null on failure (logged).
    std::shared_ptr<Sound> LoadSound(const std::string& name, SoundType type, bool extra = false, bool loop = false,
                                     bool accurateTime = false);
    // As LoadSound without blocking; the sound becomes ready in the Update that sees it opened.
    std::shared_ptr<Sound> LoadSoundAsync(const std::string& name, SoundType type, bool extra = false,
                                          bool loop = false, bool accurateTime = false);
    // pos: start position in PCM samples. A failed start still calls onPlayFinish once, on the
    // next Update. An empty channel for a name never loaded.
    mixer::Channel PlaySound(const std::string& name, GroupName group, FinishCallback onPlayFinish = {},
                             uint32_t pos = 0);
    void UnloadSound(const std::string& name);

    static std::string GetSoundPath(const std::string& name);
    // False for success; otherwise logs "<tag>:<text of the result>" and returns true.
    static bool ERRCHECK(mixer::Result result);

    mixer::System* GetSystem() const { return _system; }

private:
    friend class Singleton<SoundManager>;
    friend class Sound;
    struct PlayingSound {
        std::shared_ptr<Sound> sound;
        mixer::Channel channel;
        FinishCallback onPlayFinish;
    };

    SoundManager() = default;
    ~SoundManager() = default;
    bool Check(mixer::Result result);
    std::shared_ptr<Sound> Open(const std::string& name, SoundType type, bool extra, bool loop, bool accurateTime,
                                bool async);
    mixer::ChannelGroup* Group(GroupName group, const char* operation) const;
    // Unloads `sound` only while it is the one held under its name (a stale instance must not
    // release a newer sound of the same name).
    void Unload(const Sound& sound);
    void ReleaseSoundEntry(const std::shared_ptr<Sound>& sound);

    mixer::System* _system = nullptr;
    std::vector<mixer::System*> _activeSystems;
    std::array<mixer::ChannelGroup*, static_cast<size_t>(GroupName::Num)> _groups{};
    mixer::Dsp* _dspMOPitch = nullptr;
    mixer::Dsp* _dspMAPitch = nullptr;
    mixer::Dsp* _dspPitch = nullptr;
    mixer::Dsp* _dspReverb = nullptr;
    std::map<std::string, std::shared_ptr<Sound>> _sounds;
    std::vector<std::shared_ptr<Sound>> _loadingSounds;
    std::vector<PlayingSound> _playingSounds;
    std::atomic<mixer::Result> _result{mixer::Result::Ok};
};

}  // namespace Base
