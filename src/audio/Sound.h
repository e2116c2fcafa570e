#pragma once
// Sound: one opened sound of the sound manager, with its format once ready and the channels it
// plays on now (oldest first). Per-channel operations take an index: -1, or one past the end,
// means the newest channel. Main thread only, except the position waiters (see
// SetPositionWhenPlaying), which touch nothing but the engine sound, one channel handle they
// copied and an atomic result; they are stopped and joined before the engine sound is released.
//
// A Sound outlives its release for whoever still holds it: the engine handle is then null and
// every operation logs and returns its default.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTypes.h"
#include "platform/mixer/Channel.h"

namespace mixer { class Sound; }

namespace Base {

class SoundManager;

class Sound {
public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    std::string name;
    SoundType type;
    mixer::Sound* sound;
    std::vector<mixer::Channel> playingchannles;
    bool autoRelease = false;
    bool ready = false;
    int32_t frequency = 0;
    int32_t channels = 0;
    float length = 0;  // seconds
    uint32_t samples = 0;
    int32_t samplebits = 0;
    int32_t samplebytes = 0;
    std::atomic<mixer::Result> _result{mixer::Result::Ok};

    // Reads format and length from the engine and marks the sound ready.
    void Init();
    void Play(GroupName group, std::function<void()> onPlayFinish = {}, uint32_t pos = 0);
    float GetTime(int index = -1);
    void SetTime(float time, int index = -1);
    uint32_t GetTimeSamples(int index = -1);
    void SetTimeSamples(uint32_t pos, int index = -1);
    float GetPlayScale(int index = -1);
    void SetPlayScale(float scale, int index = -1);
    bool GetPaused(int index = -1);
    void SetPaused(bool paused, int index = -1);
    bool GetMute(int index = -1);
    void SetMute(bool mute, int index = -1);
    bool GetIsPlaying(int index = -1);
    void Stop(int index = -1);
    // Copies len frames of decoded data from frame pos into data; returns the bytes copied (0 past
    // the end, or when data cannot hold len frames).
    uint32_t GetData(std::span<uint8_t> data, uint32_t pos, uint32_t len);
    // Double or halve the first channel's playback frequency (pitch follows the rate).
    void MusicSpeedUp();
    void MusicSpeedDown();
    void Dispose();

private:
    friend class SoundManager;
    struct Waiter {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Sound(std::string soundName, SoundType soundType, mixer::Sound* engineSound);
    // The chosen channel, or null when there is none (see the addressing rule above).
    mixer::Channel* Pick(int index);
    uint32_t GetPosition(int index, mixer::TimeUnit unit);
    void Seek(uint32_t position, mixer::TimeUnit unit, int index);
    void ChangeSpeed(float factor);
    // Sets the channel's position now when the engine sound can take it, else on a thread that
    // polls the open state every 5 ms for a bounded time. Results land in `result`.
    void SetPositionWhenPlaying(const mixer::Channel& channel, uint32_t position, mixer::TimeUnit unit,
                                std::atomic<mixer::Result>& result);
    void StopWaiters();
    // Stops the waiters and releases the engine sound (its channels end with it).
    void ReleaseEngineSound();

    std::vector<Waiter> _waiters;
};

}  // namespace Base
