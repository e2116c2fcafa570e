#pragma once
// RelaySingRoom: the chat room for relay singing. The player's own voice goes to the relay
// judgement (every talk starts a new recording for it) and to a level meter; scripts add the
// song's notes and ask for the score after the player's turn. Members' playback waits 40 frames.
//
// Call flow: StartTalk -> OnStartEncode (the judgement's Init at the microphone's rate: its song
// notes are emptied, so scripts add them after the talk has started; the meter starts again) ->
// OnProcessAudio for every mono block (s / 32767 into _audiobuffer, then the judgement) ->
// StopTalk -> JudgeIsMatch, whose callback runs on the main thread a frame after the worker ends.
//
// Threads: OnStartEncode and the script calls on the main thread, OnProcessAudio on the
// microphone worker (the judgement guards its detector against a new Init).
#include <vector>

#include "rooms/chat/ChatRoom.h"
#include "rooms/judge/RelaySingJudgement.h"
#include "rooms/sing/VoiceLevelMeter.h"

class RelaySingRoom : public ChatRoom {
public:
    static constexpr int kWaitFrames = 40;
    static constexpr size_t kAudioBufferFloats = 524288;

    RelaySingRoom();
    ~RelaySingRoom() override;

    void AddSingNote(float start, float end, float level, bool isend);
    void JudgeIsMatch(RelaySingJudgement::FinishCallback onFinish);
    // 0..1; 0 when nothing was sung since the last reading.
    float GetSelfVoiceVolume();

    RelaySingJudgement& Judgement() { return _judgement; }

protected:
    void OnStartEncode(int sampleRate, int channels) override;
    void OnProcessAudio(const uint8_t* pcm, int length) override;

private:
    std::vector<float> _audiobuffer;  // microphone worker
    RelaySingJudgement _judgement;
    VoiceLevelMeter _level;
};
