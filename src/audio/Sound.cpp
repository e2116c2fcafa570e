/*
 * Wraps one engine sound together with the channels it is playing on. Init reads the format and
 * length; the getters and setters then work on one channel chosen by Pick, keep the engine's last
 * answer in _result and check it through SoundManager::ERRCHECK. A seek on a sound that is still
 * opening is left to a background thread that polls until the data is there. Those threads use the
 * engine sound and _result, so ReleaseEngineSound and the destructor join them first. Starting and
 * unloading go through SoundManager.
 */
#include "audio/Sound.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "platform/mixer/Sound.h"

namespace Base {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// 5 ms polls for at most 10 s: an open that never finishes cannot keep a thread forever.
constexpr int kMaxPolls = 2000;

// Both results mean the handle no longer refers to a live channel, as after a sound has ended;
// callers take it as not playing.
bool Gone(mixer::Result r) { return r == mixer::Result::ErrChannelStolen || r == mixer::Result::ErrInvalidHandle; }

// The sink is atomic because waiter threads write to it as well as the thread that uses the Sound.
void StoreAndCheck(std::atomic<mixer::Result>& sink, mixer::Result r) {
    sink.store(r);
    SoundManager::ERRCHECK(r);
}

// A channel that ended or was stolen in the meantime is not an error worth a log line.
void SetChannelPosition(mixer::Channel channel, uint32_t position, mixer::TimeUnit unit,
                        std::atomic<mixer::Result>& sink) {
    const mixer::Result r = channel.SetPosition(position, unit);
    sink.store(r);
    if (!Gone(r)) SoundManager::ERRCHECK(r);
}

// The engine can take a position at once when the sound's data is there: a stream that plays, or
// a sound opened whole (which reports ready, never playing).
bool CanSeek(mixer::OpenState state) { return state == mixer::OpenState::Playing || state == mixer::OpenState::Ready; }

// Seconds or fractions to a position; false (logged) for values that are no position.
bool ToPosition(double value, const char* operation, uint32_t& position) {
    if (!std::isfinite(value) || value < 0) {
        Debugger::LogError(std::string(operation) + ": invalid position " + std::to_string(value));
        return false;
    }
    // Converting a double beyond the target's range is undefined, so large values stop at
    // 4294967295.
    position = value >= static_cast<double>(std::numeric_limits<uint32_t>::max())
                   ? std::numeric_limits<uint32_t>::max()
                   : static_cast<uint32_t>(value);
    return true;
}

}  // namespace

Sound::Sound(std::string soundName, SoundType soundType, mixer::Sound* engineSound)
    : name(std::move(soundName)), type(soundType), sound(engineSound) {}

// Joins the waiters, which hold a reference to _result. The engine sound is not released here;
// ReleaseEngineSound does that.
Sound::~Sound() { StopWaiters(); }

void Sound::Init() {
    if (!sound) {
        StoreAndCheck(_result, mixer::Result::ErrInvalidHandle);
        return;
    }
    float defaultFrequency = 0;
    StoreAndCheck(_result, sound->GetDefaults(defaultFrequency));
    mixer::SoundFormat format = mixer::SoundFormat::None;
    int soundChannels = 0, bits = 0;
    StoreAndCheck(_result, sound->GetFormat(format, soundChannels, bits));
    uint32_t ms = 0, pcm = 0;
    StoreAndCheck(_result, sound->GetLength(ms, mixer::TimeUnit::Ms));
    StoreAndCheck(_result, sound->GetLength(pcm, mixer::TimeUnit::Pcm));
    frequency = static_cast<int32_t>(defaultFrequency);
    channels = soundChannels;
    samplebits = bits;
    samplebytes = bits / 8;
    // Seconds: 2500 ms becomes 2.5. The samples field below counts in PCM units, as the positions
    // in GetPlayScale and GetData do.
    length = static_cast<float>(ms) / 1000.0f;
    samples = pcm;
    ready = true;
}

void Sound::Play(GroupName group, std::function<void()> onPlayFinish, uint32_t pos) {
    // Without an engine sound nothing starts, and onPlayFinish is dropped uncalled.
    if (sound) SoundManager::Instance().PlaySound(name, group, std::move(onPlayFinish), pos);
}

mixer::Channel* Sound::Pick(int index) {
    if (playingchannles.empty()) return nullptr;
    const size_t count = playingchannles.size();
    // A negative or too large index means the last channel in the list: with 3 channels, -1 and 7
    // both give entry 2. The returned pointer goes into the vector, so it must not be kept across
    // a change of the list.
    const size_t at = index < 0 || static_cast<size_t>(index) >= count ? count - 1 : static_cast<size_t>(index);
    mixer::Channel* channel = &playingchannles[at];
    return channel->HasHandle() ? channel : nullptr;
}

uint32_t Sound::GetPosition(int index, mixer::TimeUnit unit) {
    mixer::Channel* channel = Pick(index);
    if (!channel) return 0;
    uint32_t position = 0;
    const mixer::Result r = channel->GetPosition(position, unit);
    _result.store(r);
    if (!Gone(r)) SoundManager::ERRCHECK(r);
    return position;
}

float Sound::GetTime(int index) { return static_cast<float>(GetPosition(index, mixer::TimeUnit::Ms)) / 1000.0f; }

uint32_t Sound::GetTimeSamples(int index) { return GetPosition(index, mixer::TimeUnit::Pcm); }

float Sound::GetPlayScale(int index) {
    const uint32_t position = GetPosition(index, mixer::TimeUnit::Pcm);
    // Position 661500 of 2646000 gives 0.25. A length of 0 gives 0 instead of dividing by zero.
    return samples == 0 ? 0.0f : static_cast<float>(static_cast<double>(position) / samples);
}

void Sound::SetTime(float time, int index) {
    uint32_t ms = 0;
    // 1.5 s becomes 1500 ms; a negative or non-finite time is logged and leaves the position
    // alone.
    if (ToPosition(static_cast<double>(time) * 1000.0, "SetTime", ms)) Seek(ms, mixer::TimeUnit::Ms, index);
}

void Sound::SetTimeSamples(uint32_t pos, int index) { Seek(pos, mixer::TimeUnit::Pcm, index); }

void Sound::SetPlayScale(float scale, int index) {
    uint32_t pos = 0;
    if (ToPosition(static_cast<double>(samples) * scale, "SetPlayScale", pos)) Seek(pos, mixer::TimeUnit::Pcm, index);
}

void Sound::Seek(uint32_t position, mixer::TimeUnit unit, int index) {
    mixer::Channel* channel = Pick(index);
    if (!channel) return;
    bool playing = false;
    const mixer::Result r = channel->IsPlaying(playing);
    _result.store(r);
    if (Gone(r)) return;
    SoundManager::ERRCHECK(r);
    if (!playing || !sound) return;
    SetPositionWhenPlaying(*channel, position, unit, _result);
}

void Sound::SetPositionWhenPlaying(const mixer::Channel& channel, uint32_t position, mixer::TimeUnit unit,
                                   std::atomic<mixer::Result>& result) {
    mixer::OpenState state = mixer::OpenState::Loading;
    StoreAndCheck(result, sound->GetOpenState(state));
    if (CanSeek(state)) {
        SetChannelPosition(channel, position, unit, result);
        return;
    }
    if (state == mixer::OpenState::Error) return;
    // Finished waiters are dropped here, so the list does not grow with each seek. Erasing joins,
    // which is short because setting done is the thread's last step.
    std::erase_if(_waiters, [](const Waiter& w) { return w.done->load(); });
    // Shared by the thread and its list entry, so moving the entry inside the vector does not
    // disturb the flag.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread works on copies: the channel list may change on the main thread meanwhile.
    mixer::Sound* engineSound = sound;
    std::string soundName = name;
    std::jthread thread([engineSound, channel, position, unit, &result, done, soundName](std::stop_token stop) {
        for (int poll = 0; poll < kMaxPolls && !stop.stop_requested(); ++poll) {
            std::this_thread::sleep_for(kPollInterval);
            mixer::OpenState now = mixer::OpenState::Loading;
            StoreAndCheck(result, engineSound->GetOpenState(now));
            // A failed open leaves the loop early and ends in the warning below, as a timeout
            // does; a requested stop ends without one.
            if (now == mixer::OpenState::Error) break;
            if (CanSeek(now)) {
                SetChannelPosition(channel, position, unit, result);
                done->store(true);
                return;
            }
        }
        if (!stop.stop_requested()) Debugger::LogWarning("Sound " + soundName + " did not open in time: position not set");
        done->store(true);
    });
    _waiters.push_back(Waiter{std::move(thread), std::move(done)});
}

void Sound::StopWaiters() {
    // All are asked to stop before the first join, so the waits overlap instead of adding up.
    for (Waiter& w : _waiters) w.thread.request_stop();
    _waiters.clear();  // joins: each waiter wakes within one poll interval
}

void Sound::ReleaseEngineSound() {
    // The waiters poll the engine sound, so they must be gone before it is released. With sound
    // null, later seeks and GetData return early.
    StopWaiters();
    if (sound) StoreAndCheck(_result, sound->Release());
    sound = nullptr;
    ready = false;
}

bool Sound::GetPaused(int index) {
    mixer::Channel* channel = Pick(index);
    bool paused = false;
    // ERRCHECK returns true on an error; the answer is then false whatever the engine wrote.
    if (channel && SoundManager::ERRCHECK(_result = channel->GetPaused(paused))) paused = false;
    return paused;
}

void Sound::SetPaused(bool paused, int index) {
    if (mixer::Channel* channel = Pick(index)) StoreAndCheck(_result, channel->SetPaused(paused));
}

bool Sound::GetMute(int index) {
    mixer::Channel* channel = Pick(index);
    bool mute = false;
    if (channel && SoundManager::ERRCHECK(_result = channel->GetMute(mute))) mute = false;
    return mute;
}

void Sound::SetMute(bool mute, int index) {
    if (mixer::Channel* channel = Pick(index)) StoreAndCheck(_result, channel->SetMute(mute));
}

bool Sound::GetIsPlaying(int index) {
    mixer::Channel* channel = Pick(index);
    if (!channel) return false;
    bool playing = false;
    const mixer::Result r = channel->IsPlaying(playing);
    _result.store(r);
    // A channel that ended or was stolen is simply not playing, so the result is not passed to
    // ERRCHECK.
    if (Gone(r)) return false;
    SoundManager::ERRCHECK(r);
    return playing;
}

void Sound::Stop(int index) {
    if (mixer::Channel* channel = Pick(index)) StoreAndCheck(_result, channel->Stop());
}

uint32_t Sound::GetData(std::span<uint8_t> data, uint32_t pos, uint32_t len) {
    if (!sound) {
        StoreAndCheck(_result, mixer::Result::ErrInvalidHandle);
        return 0;
    }
    if (pos >= samples || len == 0) return 0;
    // pos and len count PCM frames, the return value bytes. For 16-bit stereo a frame is 4 bytes,
    // so pos 1000 and len 500 read 2000 bytes from offset 4000. The 64-bit products let the check
    // below catch what Lock's 32-bit arguments cannot hold.
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(samplebytes);
    const uint64_t offset = pos * frameBytes;
    const uint64_t bytes = len * frameBytes;
    if (frameBytes == 0 || offset + bytes > std::numeric_limits<uint32_t>::max()) {
        StoreAndCheck(_result, mixer::Result::ErrInvalidParam);
        return 0;
    }
    if (data.size() < bytes) {
        Debugger::LogError("GetData: the array holds " + std::to_string(data.size()) + " bytes, " +
                           std::to_string(bytes) + " needed");
        return 0;
    }
    void* ptr1 = nullptr;
    void* ptr2 = nullptr;
    uint32_t len1 = 0, len2 = 0;
    const mixer::Result locked =
        sound->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), &ptr1, &ptr2, &len1, &len2);
    StoreAndCheck(_result, locked);
    if (locked != mixer::Result::Ok) return 0;
    uint32_t copied = 0;
    if (ptr1 && len1 > 0) {
        std::memcpy(data.data(), ptr1, len1);
        copied = len1;
    }
    // Lock can hand the range out in two pieces; the second goes right behind the first.
    if (ptr2 && len2 > 0) {
        std::memcpy(data.data() + copied, ptr2, len2);
        copied += len2;
    }
    StoreAndCheck(_result, sound->Unlock(ptr1, ptr2, len1, len2));
    return copied;
}

void Sound::ChangeSpeed(float factor) {
    if (playingchannles.empty()) {
        Debugger::LogError("Sound " + name + ": no playing channel to change the speed of");
        return;
    }
    // Only the first channel in the list changes. The factor applies to its current rate: doubling
    // 44100 Hz twice gives 176400 Hz, and one halving undoes one doubling.
    mixer::Channel& channel = playingchannles.front();
    if (!channel.HasHandle()) return;
    float current = 0;
    const mixer::Result r = channel.GetFrequency(current);
    _result.store(r);
    if (SoundManager::ERRCHECK(r)) return;
    StoreAndCheck(_result, channel.SetFrequency(current * factor));
}

void Sound::MusicSpeedUp() { ChangeSpeed(2.0f); }

void Sound::MusicSpeedDown() { ChangeSpeed(0.5f); }

void Sound::Dispose() { SoundManager::Instance().Unload(*this); }

}  // namespace Base
