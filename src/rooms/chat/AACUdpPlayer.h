#pragma once
// AACUdpPlayer: a room member's player. It collects _waiteFrame frames before it starts, then
// plays from the earliest frame received during that wait, so the wait absorbs network jitter.
//
// Which frames are kept once playing: the sound holds the 128 frames from the clearing frontier
// (_playedsize) onwards. A frame wholly before the frontier has had its slot played and cleared
// already; writing it would make it sound again 128 frames later, so it is dropped. A frame that
// straddles the frontier keeps only its part still to be played. A frame 128 or more frames
// ahead would overwrite audio not yet played, so it is dropped too. Duplicates simply rewrite
// their slot with the same samples. While waiting, every decoded frame is kept.
//
// ReciveBuffer runs on the receive thread; see AACPlayer for the others.
#include <cstdint>

#include "rooms/chat/AACPlayer.h"

class AACUdpPlayer : public AACPlayer {
public:
    AACUdpPlayer(mixer::System* system, mixer::ChannelGroup* group, int waiteFrame);
    ~AACUdpPlayer() override;

    // One ADTS frame with the sender's frame number. Dropped unless Play was called, the bytes
    // pass the ADTS test and they decode to 1024 samples.
    void ReciveBuffer(const uint8_t* frame, int size, int32_t frameNumber);

    int WaitFrames() const { return _waiteFrame; }
    bool IsReceiving() const;
    int32_t ReceiveCount() const;
    // Frames dropped since Play because they fell outside the ring (late or early).
    uint32_t OutOfRingFrames() const;

protected:
    void OnPlayLocked() override;
    void OnStopLocked() override;

private:
    int _waiteFrame;
    bool _isReciveing = false;
    int32_t _reciveCount = 0;
    uint32_t _outOfRing = 0;
};
