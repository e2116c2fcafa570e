#include "rooms/sing/RelaySingRoom.h"

#include <algorithm>

RelaySingRoom::RelaySingRoom() : _audiobuffer(kAudioBufferFloats) { SetWaitFrames(kWaitFrames); }

// Release first: no microphone or encoder worker reaches the hooks of a room being destroyed.
RelaySingRoom::~RelaySingRoom() { Release(); }

void RelaySingRoom::AddSingNote(float start, float end, float level, bool isend) {
    _judgement.AddSingNote(start, end, level, isend);
}

void RelaySingRoom::JudgeIsMatch(RelaySingJudgement::FinishCallback onFinish) { _judgement.JudgeIsMatch(std::move(onFinish)); }

float RelaySingRoom::GetSelfVoiceVolume() { return _level.Read(); }

void RelaySingRoom::OnStartEncode(int sampleRate, int /*channels*/) {
    _judgement.Init(sampleRate);
    _level.Reset();
}

void RelaySingRoom::OnProcessAudio(const uint8_t* pcm, int length) {
    // A block longer than the float buffer goes in pieces, none of the voice left out.
    const int pieceBytes = static_cast<int>(kAudioBufferFloats * 2);
    for (int at = 0; at + 1 < length; at += pieceBytes) {
        const size_t count = _level.Convert(pcm + at, std::min(pieceBytes, length - at), _audiobuffer.data());
        _judgement.ProcessAudioBuffer(_audiobuffer.data(), static_cast<int>(count));
    }
}
