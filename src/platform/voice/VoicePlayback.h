#pragma once
// Inside the voice SDK: the room's speaker. Each member who speaks gets an Opus decoder and a
// one-second looping sound on a mixer system of the SDK's; a decoded 20 ms frame is written
// kLeadFrames ahead of where the member's channel plays (again from there after the writer fell
// behind), and Update clears what has been played, so a member who stops speaking falls silent
// instead of repeating the last second. Deliver runs on the room's connection thread, everything
// else on the main thread; one lock keeps the members.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/mixer/MixerTypes.h"
#include "platform/sys/Result.h"

namespace mixer {
class ChannelGroup;
class System;
}  // namespace mixer

namespace voice {

class VoicePlayback {
public:
    static constexpr uint32_t kLeadFrames = 5;  // 100 ms of jitter allowance

    static sys::Result<std::unique_ptr<VoicePlayback>> Create(mixer::OutputType output);
    ~VoicePlayback();
    VoicePlayback(const VoicePlayback&) = delete;
    VoicePlayback& operator=(const VoicePlayback&) = delete;

    // A member's Opus packet; dropped while the speaker is off. Any thread.
    void Deliver(const std::string& user, std::span<const uint8_t> packet);
    void Forget(const std::string& user);
    void SetEnabled(bool enabled);
    void SetVolume(float volume);
    void SetSuspended(bool suspended);
    // Main thread, every frame.
    void Update();

    // Packets decoded since the start, and the loudest sample of the last one (0..1).
    uint64_t packetsPlayed() const;
    float lastPeak() const;

private:
    struct Member;
    VoicePlayback() = default;

    mixer::System* system_ = nullptr;
    mixer::ChannelGroup* master_ = nullptr;
    mutable std::mutex lock_;  // everything below
    std::map<std::string, std::unique_ptr<Member>> members_;
    bool enabled_ = false;
    uint64_t packets_ = 0;
    float lastPeak_ = 0;
};

}  // namespace voice
