#pragma once
// SingRoom: the chat room for singing together. On top of the chat room it follows the player's
// sung pitch as it happens, keeps a raw recording of the voice for the song encoder, and swaps
// timestamped voice-key values with the other singers over the room's UDP channel. Members'
// playback waits 40 frames before it starts.
//
// Voice recording: persistent data folder + "/Temp/Mic.pcm", made anew at every talk: "PCM", the
// channel count (1), the rate as 32-bit little-endian, then the sent voice as 16-bit PCM. After
// an app pause the write position moves to the pause's end, so later voice lands at its time.
//
// Voice keys: datagram type 3 of 17 bytes (length, type, sender, position in sample frames on the
// sender's scale, value). Each member's keys are kept sorted by position, the first value at a
// position wins; a reading at the member's playback time returns the newest key at or before it
// that is less than a second old, and drops every key it walked over, so each is delivered once.
// At most kMaxKeysPerMember keys wait per member (the oldest go first) and kMaxKeySenders
// senders are kept, so a flood of datagrams cannot grow the room without bound.
//
// Threads: the pitch ring has one producer (the microphone worker) and one consumer (the main
// thread). Voice keys arrive on the receive thread and are read on the main thread under a small
// lock; the recording file is written on the microphone worker, moved on the main thread and
// closed on the encoder's worker, under its own lock.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/CircularBuffer.h"
#include "rooms/chat/ChatRoom.h"
#include "rooms/sing/VoiceLevelMeter.h"

namespace pitch {
class PitchDetector;
}

class SingRoom : public ChatRoom {
public:
    static constexpr int kWaitFrames = 40;
    static constexpr int kRecordsPerSecond = 100;
    static constexpr uint32_t kPitchRingBytes = 128;
    static constexpr size_t kLastNotes = 16;
    static constexpr size_t kVoiceKeyBytes = 17;
    static constexpr size_t kAudioBufferFloats = 524288;
    static constexpr size_t kMaxKeysPerMember = 1024;
    static constexpr size_t kMaxKeySenders = 64;
    static constexpr const char* kRecordingPath = "/Temp/Mic.pcm";

    SingRoom();
    ~SingRoom() override;

    // With an endpoint set: this player's key at floor(talk rate x seconds).
    void SendVoiceKey(float seconds, int32_t value);
    // The member's newest key within the last second before its playback time `seconds`; -1 when
    // there is none (or no such member).
    int32_t GetPlayerVoiceKey(int32_t memberId, float seconds);
    // 0..1; 0 when nothing was sung since the last reading.
    float GetSelfVoiceVolume();
    // The MIDI note of the newest pitch record; 0 before the first talk.
    int GetSelfVoiceKey() const;
    // The last (up to 16) MIDI notes detected since the previous call, oldest first.
    std::vector<int> GetSelfVoiceKey2();

    // The recording file of the current (or last) talk.
    static std::string RecordingFile();

protected:
    void HandleOtherBuffer(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) override;
    void OnProcessPauseEnd(float seconds) override;
    void OnStartEncode(int sampleRate, int channels) override;
    void OnProcessAudio(const uint8_t* pcm, int length) override;
    void OnStopEncode() override;

private:
    void StoreVoiceKey(int32_t sender, int32_t position, int32_t value);
    void CloseRecording();

    std::unique_ptr<pitch::PitchDetector> _pitchTracker;  // replaced on the main thread between talks
    Base::CircularBuffer _pitchBuffer{kPitchRingBytes};
    std::vector<int> _pitchs;
    std::vector<float> _audiobuffer;  // microphone worker
    VoiceLevelMeter _level;
    int _talkRate = 0;  // main thread

    std::mutex _fileLock;
    std::FILE* _pcmfile = nullptr;

    std::mutex _keysLock;
    std::map<int32_t, std::map<int32_t, int32_t>> _voiceKeys;  // member -> position -> value
};
