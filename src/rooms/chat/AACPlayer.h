#pragma once
// AACPlayer: plays a stream of AAC frames through a looping user-created sound of 128 slots of
// 1024 sample frames (16-bit PCM at the stream's channel count and rate) on a room's mixer system
// and group. Each decoded frame goes into slot (frame number mod 128); once playback has started,
// a clearing thread (every 10 ms) zeroes what the channel has played, so a slot whose frame did
// not arrive in time plays silence.
//
// Positions: _playedsize counts sample frames on the sender's scale (frame number x 1024) up to
// the clearing frontier; _lastpos is the same point in the sound, so _lastpos == _playedsize mod
// 131072 at all times. Sender samples [_playedsize, _playedsize + 131072) map onto the sound
// starting at _lastpos.
//
// Threads: Play, Stop, Pause, OnPauseEnd and the readers run on the main thread; frames arrive on
// the receive thread; the clearing thread is the player's own. They share the player's state
// under one small lock, held for a frame's copy or a clearing pass; the mixer locks the sound.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AACDecodeHandel.h"
#include "platform/mixer/Channel.h"
#include "platform/mixer/MixerTypes.h"

namespace mixer {
class ChannelGroup;
class Sound;
class System;
}  // namespace mixer

class AACPlayer {
public:
    static constexpr uint32_t kFrameSamples = 1024;
    static constexpr uint32_t kSlots = 128;
    static constexpr uint32_t kSoundFrames = kFrameSamples * kSlots;  // 131,072
    static constexpr uint32_t kUnsetPlayed = 2147483647u;
    static constexpr int kClearPassMs = 10;

    AACPlayer(mixer::System* system, mixer::ChannelGroup* group);
    virtual ~AACPlayer();
    AACPlayer(const AACPlayer&) = delete;
    AACPlayer& operator=(const AACPlayer&) = delete;

    // From stopped: a fresh decoder and sound with the next frame. Otherwise nothing.
    void Play();
    void Stop();
    // Only for players that can pause.
    void Pause(bool pause);
    // After an app pause: with _jumpApplicationPause, playback moves to `seconds` on the stream's
    // scale.
    void OnPauseEnd(float seconds);

    // Seconds played on the sender's scale while playing, else 0.
    float Time() const;
    // The channel's playing state while playing; a stolen or ended channel reads false.
    bool isPlaying() const;
    // The stream's sample rate (0 before the first frame).
    int Frequency() const;
    int Channels() const;

    // Read-only views for the host and tests.
    bool HasStarted() const;
    bool IsStopped() const;
    uint32_t PlayedSize() const;
    uint32_t LastPosition() const;
    // The channel's position in sample frames (0 when none).
    uint32_t ChannelPosition() const;
    // Frames whose whole slot playback has passed since the sound was made, and how many of them
    // had no frame of their own in time (played as silence).
    uint64_t PlayedFrames() const;
    uint64_t SilentFrames() const;

protected:
    // The subclass's part of Play and Stop, under the player's lock.
    virtual void OnPlayLocked() {}
    virtual void OnStopLocked() {}

    // Decodes one frame, making the decoder and the sound from the first frame after Play. The
    // 1024 sample frames of PCM, or null when the frame was dropped (no decoder, decoding gave
    // nothing, or not 1024 samples, which is logged). Under the player's lock.
    const uint8_t* DecodeFrameBufferLocked(const uint8_t* frame, int size);
    // Writes a decoded frame's sample frames from `skip` on into the sound where its frame number
    // puts them. Under the player's lock.
    void WriteFrameLocked(int32_t frameNumber, const uint8_t* pcm, uint32_t skip);
    // Starts the channel at _playedsize and the clearing thread; nothing when already started.
    void PlaySoundLocked();

    mutable std::mutex _lock;
    bool _canpause = false;
    bool _jumpApplicationPause = false;
    bool _startPlay = false;
    bool _playFinish = true;
    uint32_t _playedsize = 0;
    uint32_t _lastpos = 0;

private:
    bool MakeSoundLocked();
    void ZeroLocked(uint32_t soundFrame, uint32_t frames);
    void ClearLoop();
    void ClearPassLocked();
    // Counts the frames whose slots the frontier passed in moving from `from` by `played`.
    void CountPassedFramesLocked(uint32_t from, uint32_t played);

    mixer::System* _system;
    mixer::ChannelGroup* _group;
    mixer::Sound* _sound = nullptr;
    mixer::Channel _channel;
    int _frequency = 0;
    int _channels = 0;
    Base::AACDecodeHandel _decodeHandle;
    bool _handleWorking = false;
    // The sender sample each slot was last written from, to find slots a jump leaves stale.
    uint32_t _slotStart[kSlots] = {};
    bool _slotFilled[kSlots] = {};
    uint64_t _playedFrames = 0;
    uint64_t _silentFrames = 0;

    std::thread _clearThread;
    std::condition_variable _clearWake;
    bool _clearStop = false;
};
