#pragma once
// The voice service's client SDK: one context per player (a process may hold several, as the demo
// does for its bot).
//
// Life: configure (server, microphone, speaker output, log folder, app version, log levels) ->
// Init(app ID, user ID) -> rooms and voice messages -> destruction, which leaves the room without
// an event. Every call is made on the main thread and returns at once; what the server answers
// and what the threads behind the context notice (the room's connection, the microphone's worker,
// message requests) is queued and delivered by Poll, called once per frame, as the events below.
// Poll delivers everything queued when it starts, in the order it happened. Pause (the app went to
// the background) stops sending the microphone and suspends the speaker; events still queue and
// Poll still delivers them; Resume brings the audio back.
//
// Rooms: EnterRoom connects and shows the server an authentication buffer for (app, room, user);
// onEnterRoomComplete follows with 0 or the refusal's code (kErrAuthBadKey, kErrAuthExpired,
// kErrInvalidRoom, kErrNetwork ...), after which the room is left. In a room, onEndpointsUpdate
// reports members entering (wire::kEndpointsEntered, first with everyone already there) and
// leaving (kEndpointsLeft). ExitRoom ends with onExitRoomComplete(0); a server that goes away or
// drops the connection ends the room with onDisconnect(kErrDisconnected or kErrNetwork, reason).
// The microphone and speaker start off; EnableMic and EnableSpeaker switch them in a room (and
// are kept for the next room while outside one).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/mixer/MixerTypes.h"
#include "platform/mixer/RecordSource.h"
#include "platform/voice/Event.h"
#include "platform/voice/SdkLog.h"

namespace voice {

class FrameConnection;
class MessageControl;
class VoiceCapture;
class VoicePlayback;

enum class RoomQuality { Standard, High };

class VoiceContext {
public:
    VoiceContext();
    ~VoiceContext();
    VoiceContext(const VoiceContext&) = delete;
    VoiceContext& operator=(const VoiceContext&) = delete;

    // Configuration, before Init (the server may change between rooms).
    // "HOST:PORT" ("[::1]:7460" for IPv6); false for text of another form.
    bool SetServer(const std::string& address);
    void SetRecordSource(mixer::RecordSource source);
    void SetSpeakerOutput(mixer::OutputType output);
    void SetLogFolder(const std::string& folder);
    void SetAppVersion(const std::string& version);
    void SetLogLevel(int written, int printed);

    // kOk, or kErrInvalidArgument for an app ID that is not a decimal number or an empty user ID.
    int Init(const std::string& appId, const std::string& userId);
    bool initialised() const { return initialised_; }
    const std::string& appVersion() const { return appVersion_; }

    void Poll();
    void Pause();
    void Resume();
    bool paused() const { return paused_; }

    // kOk when the request is under way (its answer is an event); an error code otherwise, and no
    // event follows.
    int EnterRoom(const std::string& room, RoomQuality quality, std::span<const uint8_t> authBuffer);
    int ExitRoom();
    int EnableMic(bool enable);
    int EnableSpeaker(bool enable);
    void SetMicVolume(int volume);      // 0..200, 100 unchanged
    void SetSpeakerVolume(int volume);  // 0..200
    bool inRoom() const { return state_ == RoomState::In; }

    Event<int, std::string> onEnterRoomComplete;  // code, text
    Event<int, std::string> onExitRoomComplete;   // code, text
    Event<int, std::string> onDisconnect;         // code, reason
    Event<int, int, std::vector<std::string>> onEndpointsUpdate;  // event, count, user IDs

    MessageControl& messages();

    // What voice has done in this context: Opus packets sent from the microphone, packets of
    // others played and the loudest sample of the last one (0..1).
    uint64_t voicePacketsSent() const;
    uint64_t voicePacketsPlayed() const;
    float lastVoicePeak() const;

    // Inside the SDK: work for the next Poll, from any thread.
    void Queue(std::function<void()> work);
    SdkLog& log() { return log_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& userId() const { return userId_; }
    const mixer::RecordSource& recordSource() const { return recordSource_; }
    mixer::OutputType speakerOutput() const { return speakerOutput_; }

private:
    enum class RoomState { Out, Entering, In, Exiting };
    struct Room;

    void OnRoomFrame(uint64_t session, int type, std::vector<uint8_t> body);
    void OnRoomClosed(uint64_t session, int code, const std::string& reason);
    void LeaveRoom();  // drops the connection and the audio, no event
    void ApplyAudio();

    SdkLog log_;
    std::string host_;
    int port_ = 0;
    mixer::RecordSource recordSource_;
    mixer::OutputType speakerOutput_ = mixer::OutputType::Auto;
    std::string appVersion_;
    std::string appId_;
    std::string userId_;
    bool initialised_ = false;
    bool paused_ = false;

    RoomState state_ = RoomState::Out;
    uint64_t session_ = 0;  // counts room stays, so a late frame of an old one is ignored
    std::unique_ptr<Room> room_;
    bool micOn_ = false;
    bool speakerOn_ = false;
    int micVolume_ = 100;
    int speakerVolume_ = 100;
    uint64_t packetsSentBefore_ = 0;  // by earlier microphones
    uint64_t playedBefore_ = 0;       // in earlier rooms

    std::unique_ptr<MessageControl> messages_;

    mutable std::mutex queueLock_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace voice
