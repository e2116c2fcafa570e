#pragma once
// The device layer's short-effect player (the phone's "com.game.natives.AudioCenter"), on Linux.
//
// A sound pool: each load decodes the whole file into memory once, so that a play starts with the
// least delay, and returns a sound id; plays mix on a mixer system of the center's own (not the
// sound manager's), created on first use. The constructor's number is how many plays may sound
// at once; one more takes over the oldest.
//
// Sound ids start at 1 and are never given out twice in a process' center, so an id kept after
// its unload can never play another sound. 0 means nothing was loaded. Failures (no file, a
// corrupt or unknown format, an unknown id, no package) are reported to the host's log as
// NativeLogError lines and never throw.
//
// Real-time outputs (the default: the audio device, else the null output) mix on the mixer's own
// thread; the non-real-time outputs chosen for tests mix inside Update. Main thread use; the
// calls are also serialised by a lock, so a stray call from another thread is not a race.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/mixer/Channel.h"
#include "platform/mixer/MixerTypes.h"

namespace mixer {
class Sound;
class System;
}  // namespace mixer

namespace natives {

// Where the center's mixer sends its output. file is for OutputType::WavWriter; framesPerUpdate
// (0: the engine clock's elapsed time) for the non-real-time outputs.
struct AudioCenterOutput {
    mixer::OutputType output = mixer::OutputType::Auto;
    std::string file;
    uint32_t framesPerUpdate = 0;
};

class AudioCenter {
public:
    // maxStreams below 1 or above the mixer's 4096 channels is clamped (logged).
    explicit AudioCenter(int maxStreams, AudioCenterOutput output = {});
    ~AudioCenter();
    AudioCenter(const AudioCenter&) = delete;
    AudioCenter& operator=(const AudioCenter&) = delete;

    // A file on disk, by path (relative paths from the current folder).
    int LoadSound(const std::string& path);
    // A file packaged under "assets/" in the installed package.
    int LoadAssetSound(const std::string& name);
    // Plays once at volume (clamped to 0..1). The host ignores the result; it is the channel of
    // the play, or no channel when nothing was played (logged).
    mixer::Channel PlaySound(int soundId, float volume);
    // Stops the sound's plays and frees it.
    void UnloadSound(int soundId);

    // Mixes the non-real-time outputs; nothing for the real-time ones.
    void Update();
    // Frees every sound and the mixer system; a later load creates the system again (ids go on).
    void Release();

    int maxStreams() const { return maxStreams_; }
    size_t loadedCount() const;

private:
    bool EnsureSystemLocked();
    int AddSoundLocked(const std::string& source, const std::string& file, const char* operation);
    void ReleaseLocked();

    mutable std::mutex lock_;
    const int maxStreams_;
    const AudioCenterOutput output_;
    mixer::System* system_ = nullptr;  // guarded by lock_, as is everything below
    std::map<int, mixer::Sound*> sounds_;
    int nextId_ = 1;
    bool mixFailing_ = false;
};

}  // namespace natives
