/*
 * Feeds received frames into the ring player and decides when playback starts. Each frame is
 * tested, decoded and then placed, with the ring limits applied only after the start. During the
 * wait _playedsize serves as the lowest start seen; afterwards the clearing thread moves it
 * forward.
 */
#include "rooms/chat/AACUdpPlayer.h"

#include <exception>
#include <string>

#include "audio/AACDecodeHandel.h"
#include "log/Debugger.h"

AACUdpPlayer::AACUdpPlayer(mixer::System* system, mixer::ChannelGroup* group, int waiteFrame)
    : AACPlayer(system, group), _waiteFrame(waiteFrame) {
    // Makes Pause() do nothing for this player; the flag below lets OnPauseEnd move its position
    // instead.
    _canpause = false;
    _jumpApplicationPause = true;
}

// Called while this class's OnStopLocked can still be reached; the base destructor's Stop() then
// returns at once.
AACUdpPlayer::~AACUdpPlayer() { Stop(); }

void AACUdpPlayer::OnPlayLocked() {
    _reciveCount = 0;
    _isReciveing = true;
    // The largest int32_t value, so any frame start read as signed lies below it and replaces it.
    _playedsize = kUnsetPlayed;
    _outOfRing = 0;
}

void AACUdpPlayer::OnStopLocked() { _isReciveing = false; }

void AACUdpPlayer::ReciveBuffer(const uint8_t* frame, int size, int32_t frameNumber) {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_isReciveing || !Base::AACDecodeHandel::CheckIsADTSFrame(frame, size)) return;
    const uint8_t* pcm = nullptr;
    try {
        pcm = DecodeFrameBufferLocked(frame, size);
    } catch (const std::exception& e) {
        Debugger::LogException(e);
        return;
    }
    if (!pcm) return;

    const uint32_t start = static_cast<uint32_t>(frameNumber) * kFrameSamples;
    if (!_startPlay) {
        WriteFrameLocked(frameNumber, pcm, 0);
    } else {
        // Where the frame lies from the clearing frontier, in sender samples (wrapping difference).
        const auto ahead = static_cast<int32_t>(start - _playedsize);
        // With the frontier at 10000, frame 9 (9216) lies at -784 and is written from sample 784
        // on, while frame 8 (-1808) is dropped. Frame 136 (129264 ahead) fits under the limit of
        // 130048; frame 137 (130288) would overwrite frame 9's unplayed tail.
        if (ahead <= -static_cast<int32_t>(kFrameSamples) ||
            ahead > static_cast<int32_t>(kSoundFrames - kFrameSamples)) {
            ++_outOfRing;
        } else {
            WriteFrameLocked(frameNumber, pcm, ahead < 0 ? static_cast<uint32_t>(-ahead) : 0);
        }
    }

    // Counts decoded frames, including those dropped as outside the ring.
    ++_reciveCount;
    // With _waiteFrame 3, two frames lower _playedsize and the third starts playback there.
    if (_reciveCount >= _waiteFrame) {
        // A wait of one frame has seen no earlier frame: it starts at this one.
        if (!_startPlay && _playedsize == kUnsetPlayed) _playedsize = start;
        PlaySoundLocked();
        return;
    }
    // Still waiting: playback will start at the earliest frame seen so far.
    const auto signedStart = static_cast<int32_t>(start);
    if (static_cast<int64_t>(signedStart) < static_cast<int64_t>(_playedsize)) {
        _playedsize = static_cast<uint32_t>(signedStart);
        Debugger::Log("_playedsize : " + std::to_string(_playedsize), false);
    }
}

bool AACUdpPlayer::IsReceiving() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _isReciveing;
}

int32_t AACUdpPlayer::ReceiveCount() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _reciveCount;
}

uint32_t AACUdpPlayer::OutOfRingFrames() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _outOfRing;
}
