/*
 * Follows the player's voice during a talk and trades voice keys with other singers. OnStartEncode
 * prepares the detector, the level meter and the recording file; each block then goes to the file
 * and, as floats, through the meter to the detector, whose notes land in a ring that the main
 * thread empties. Keys from the network wait per sender until a reading at that member's playback
 * time collects them. _fileLock and _keysLock guard separate things and are not held together.
 */
#include "rooms/sing/SingRoom.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "log/Debugger.h"
#include "net/RoomDatagram.h"
#include "platform/engine/core/Application.h"
#include "platform/pitch/PitchDetector.h"
#include "rooms/chat/AACUdpPlayer.h"

namespace {

// Three letters, one channel byte and four bytes of rate; the samples start right after.
constexpr long kRecordingHeaderBytes = 8;

// floor(rate x seconds) as a 32-bit position; nothing for a time that does not fit.
bool PositionAt(int rate, float seconds, int32_t& out) {
    // Computed in double, then checked before the cast, since converting an out-of-range or
    // non-finite value to an integer is undefined. 44100 at 2.5 seconds gives 110250.
    const double position = std::floor(static_cast<double>(rate) * seconds);
    if (!std::isfinite(position) || position < -2147483648.0 || position > 2147483647.0) return false;
    out = static_cast<int32_t>(position);
    return true;
}

}  // namespace

SingRoom::SingRoom() : _audiobuffer(kAudioBufferFloats) { SetWaitFrames(kWaitFrames); }

SingRoom::~SingRoom() {
    // Released here and not left to the base destructor, because by then virtual calls would no
    // longer reach this class's hooks. CloseRecording then does nothing if the file is closed
    // already.
    Release();
    CloseRecording();
}

std::string SingRoom::RecordingFile() { return engine::Application::persistentDataPath() + kRecordingPath; }

void SingRoom::SendVoiceKey(float seconds, int32_t value) {
    int32_t position = 0;
    if (!HasEndpoint() || !PositionAt(TalkFrequency(), seconds, position)) return;
    uint8_t datagram[kVoiceKeyBytes];
    Base::WriteInt32LE(datagram, static_cast<int32_t>(kVoiceKeyBytes));
    datagram[4] = static_cast<uint8_t>(UDPMessageType::VoiceKey);
    Base::WriteInt32LE(datagram + 5, PlayerId());
    Base::WriteInt32LE(datagram + 9, position);
    Base::WriteInt32LE(datagram + 13, value);
    SendToServer(datagram, sizeof datagram);
}

void SingRoom::HandleOtherBuffer(const Base::IPEndPoint&, const uint8_t* bytes, size_t length) {
    // The length test comes first, as the type is read at byte 4 and the value ends at byte 16.
    if (length < kVoiceKeyBytes || bytes[4] != static_cast<uint8_t>(UDPMessageType::VoiceKey)) return;
    StoreVoiceKey(Base::ReadInt32LE(bytes + 5), Base::ReadInt32LE(bytes + 9), Base::ReadInt32LE(bytes + 13));
}

void SingRoom::StoreVoiceKey(int32_t sender, int32_t position, int32_t value) {
    std::lock_guard<std::mutex> guard(_keysLock);
    auto member = _voiceKeys.find(sender);
    if (member == _voiceKeys.end()) {
        // The limit applies to new senders only; those already known go on storing keys.
        if (_voiceKeys.size() >= kMaxKeySenders) return;
        member = _voiceKeys.emplace(sender, std::map<int32_t, int32_t>{}).first;
    }
    auto& keys = member->second;
    if (!keys.emplace(position, value).second) return;  // that position has its value already
    // The lowest position goes, which can be the key just added if it is older than the 1024
    // already waiting.
    if (keys.size() > kMaxKeysPerMember) keys.erase(keys.begin());
}

int32_t SingRoom::GetPlayerVoiceKey(int32_t memberId, float seconds) {
    const std::shared_ptr<AACUdpPlayer> player = FindPlayer(memberId);
    std::lock_guard<std::mutex> guard(_keysLock);
    auto member = _voiceKeys.find(memberId);
    // Leaving here keeps the waiting keys, so they can still be read once the player exists.
    if (member == _voiceKeys.end() || member->second.empty() || !player) return -1;
    const int rate = player->Frequency();
    int32_t now = 0;
    if (!PositionAt(rate, seconds, now)) return -1;
    auto& keys = member->second;
    // At rate 44100 and 2 seconds, now is 88200. Of keys at 40000, 50000, 88000 and 90000 the
    // first is 48200 old and too late, the next two fit and the later one wins, and 90000 stays
    // for another reading. The age is taken in 64 bits because a sender's position may be negative
    // and far off.
    int32_t result = -1;
    auto it = keys.begin();
    for (; it != keys.end() && it->first <= now; ++it)
        if (static_cast<int64_t>(now) - it->first < rate) result = it->second;
    keys.erase(keys.begin(), it);
    return result;
}

float SingRoom::GetSelfVoiceVolume() { return _level.Read(); }

int SingRoom::GetSelfVoiceKey() const { return _pitchTracker ? _pitchTracker->Current().note : 0; }

std::vector<int> SingRoom::GetSelfVoiceKey2() {
    _pitchs.clear();
    const uint32_t held = _pitchBuffer.Length();
    if (held == 0) return _pitchs;
    Base::MemoryStream& notes = _pitchBuffer.Fetch(static_cast<int32_t>(held));
    const uint8_t* bytes = notes.Data();
    const size_t count = notes.Length();
    // With 40 notes held the loop starts at 24 and returns the newest 16; with 16 or fewer it
    // starts at 0.
    for (size_t i = count > kLastNotes ? count - kLastNotes : 0; i < count; ++i) _pitchs.push_back(bytes[i]);
    return _pitchs;
}

void SingRoom::OnStartEncode(int sampleRate, int channels) {
    _talkRate = sampleRate;
    // The microphone worker of the last talk has finished: the ring has no producer now.
    _pitchBuffer.Clear();
    auto detector = pitch::PitchDetector::Create(sampleRate, kRecordsPerSecond);
    if (detector) {
        _pitchTracker = std::move(*detector);
        // The listener captures this, which holds because the room owns the detector. It stores
        // one byte per record, enough for MIDI notes 0 to 127.
        _pitchTracker->SetRecordListener([this](const pitch::PitchRecord& record) {
            const auto note = static_cast<uint8_t>(record.note);
            _pitchBuffer.Push(&note, 1);  // dropped when the ring is full
        });
    } else {
        // Without the reset, the last talk's detector would go on analysing at the old rate.
        _pitchTracker.reset();
        Debugger::LogError("SingRoom: no pitch detector at " + std::to_string(sampleRate) + " Hz: " + detector.error().message);
    }
    _level.Reset();

    const std::string path = RecordingFile();
    std::error_code error;
    // The error is not looked at here: if the folder cannot be made, opening the file below fails
    // and is logged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::lock_guard<std::mutex> guard(_fileLock);
    if (_pcmfile) std::fclose(_pcmfile);
    _pcmfile = std::fopen(path.c_str(), "wb");
    if (!_pcmfile) {
        Debugger::LogError("SingRoom: cannot create the voice recording " + path);
        // The file is set up last, so pitch and level still work in a talk that has no recording;
        // the null _pcmfile makes the other file steps skip themselves.
        return;
    }
    // The four bytes not listed start as 0 and then take the rate: 44100 becomes 44 AC 00 00 in
    // hex.
    uint8_t header[kRecordingHeaderBytes] = {'P', 'C', 'M', static_cast<uint8_t>(channels)};
    Base::WriteInt32LE(header + 4, sampleRate);
    std::fwrite(header, 1, sizeof header, _pcmfile);
}

void SingRoom::OnProcessAudio(const uint8_t* pcm, int length) {
    {
        // The lock ends before the analysis, so a seek or close on another thread waits for a
        // write at most, not for pitch detection.
        std::lock_guard<std::mutex> guard(_fileLock);
        if (_pcmfile) std::fwrite(pcm, 1, static_cast<size_t>(length), _pcmfile);
    }
    const size_t count = _level.Convert(pcm, std::min<int>(length, static_cast<int>(kAudioBufferFloats * 2)), _audiobuffer.data());
    if (_pitchTracker) _pitchTracker->Process(_audiobuffer.data(), count);
}

void SingRoom::OnStopEncode() { CloseRecording(); }

void SingRoom::CloseRecording() {
    std::lock_guard<std::mutex> guard(_fileLock);
    if (!_pcmfile) return;
    std::fflush(_pcmfile);
    std::fclose(_pcmfile);
    // Null marks the file as closed, so a second close or a late block does nothing.
    _pcmfile = nullptr;
}

void SingRoom::OnProcessPauseEnd(float seconds) {
    int32_t frames = 0;
    std::lock_guard<std::mutex> guard(_fileLock);
    if (!_pcmfile || !PositionAt(_talkRate, seconds, frames) || frames < 0) return;
    // Two bytes per frame, as the voice is mono 16-bit: 1.5 seconds at 44100 is frame 66150, or
    // byte 8 + 132300 = 132308.
    std::fseek(_pcmfile, kRecordingHeaderBytes + static_cast<long>(frames) * 2, SEEK_SET);
}
