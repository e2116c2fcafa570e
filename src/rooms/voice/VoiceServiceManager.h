#pragma once
// VoiceServiceManager: the scripts' one front for the voice service (its SDK context,
// platform/voice/VoiceContext.h). Two jobs: voice rooms (enter by number, hear the others, own
// microphone and speaker on and off, follow who comes and goes) and voice messages (record a short
// message to a file, upload it, download another's, play it, turn it into text). It turns the
// SDK's events into one-shot callbacks and keeps the flags that make repeated calls safe.
//
// Everything runs on the main thread: the SDK delivers its events from its poll, which the
// per-frame poll component (made by Init through the boot's PollHost) runs every frame.
//
// Room events, once Init succeeded:
//   enter complete (code): microphone off, speaker on, then the enter handler with the code;
//   exit complete: the exit handler with 0, microphone and speaker off, then the enter, exit and
//     disconnect handlers are forgotten (the room-event handler stays);
//   disconnect (code): the disconnect handler with the code, microphone and speaker off, then the
//     same three handlers are forgotten;
//   endpoints update (event, count, users): the room-event handler, if set, with mEvetParams
//     filled as [event, count, users].
//
// Voice-message operations and their callbacks (code, str1, str2), code 0 for success:
//   StartRecord   not while recording          code, file path, ""
//   StopRecord    while recording              (the record callback)
//   CancelRecord  while recording, before Stop none
//   Upload        path not empty               code, file path, file ID
//   Download      file ID and path not empty   code, file path, file ID
//   Play          path not empty; while a message plays it stops that one instead (whose
//                 callback then reports its end)   code, file path, ""
//   ConvertText   file ID not empty            code, file ID, text
// Empty arguments make Upload, Download, Play and ConvertText return with no callback. Each
// callback belongs to its own request: two uploads under way each hear of their own file.
// Recorded messages are "<data>/Temp/<n>.silk", n counting 0, 1, 2 ... within one run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Singleton.h"
#include "platform/voice/VoiceContext.h"

class VoiceServiceManager : public Base::Singleton<VoiceServiceManager> {
public:
    using IntHandler = std::function<void(int)>;
    // [event ID, count, user IDs], the one array mEvetParams reuses for every room event.
    struct RoomEventParams {
        int eventId = 0;
        int count = 0;
        std::vector<std::string> users;
    };
    using RoomEventHandler = std::function<void(const RoomEventParams&)>;
    using VoiceCallback = std::function<void(int code, const std::string& str1, const std::string& str2)>;

    // What the boot supplies: the per-frame poll component, and the SDK's configuration
    // (server address, microphone) applied before every Init.
    struct PollHost {
        std::function<void()> createPollComponent;
        std::function<void(voice::VoiceContext&)> configure;
    };
    void SetPollHost(PollHost host) { _host = std::move(host); }

    static constexpr const char* kAppVersion = "Zorvik2.0-Test";
    static constexpr int kMaxMessageMs = 60000;
    static constexpr const char* kPlaceholderUser = "zorv-guest";

    bool Init(const std::string& userId);
    // Stores the app ID and key first (the key for every instance).
    bool Init(const std::string& appId, const std::string& key, const std::string& userId);
    // The SDK's authentication buffer for (app ID, room or none, user) under the key; empty, with
    // an error logged, for an app ID that is not a decimal number.
    static std::vector<uint8_t> GetAuthBuffer(const std::string& appId, const std::string& userId,
                                              const std::string* roomId);
    void Release();
    void Update() {}

    void JoinChatRoom(IntHandler enterHandler, IntHandler exitHandler, IntHandler disconnectHandler,
                      RoomEventHandler roomEventHandler, int32_t roomId, int role, bool receiveOnly);
    void QuitRoom();
    int EnableMic(bool enable);
    int EnableSpeaker(bool enable);
    void SetMicVolume(int volume);
    void SetSpeakerVolume(int volume);

    void StartRecord(VoiceCallback handler);
    void StopRecord();
    void CancelRecord();
    void Upload(VoiceCallback handler, const std::string& filePath);
    void Download(VoiceCallback handler, const std::string& fileId, const std::string& savePath);
    void Play(VoiceCallback handler, const std::string& filePath);
    void ConvertText(VoiceCallback handler, const std::string& fileId);
    // The message's length in milliseconds (0 for a missing file or one that is not a message).
    int GetLength(const std::string& filePath);
    int GetMicLevel();

    // The SDK context behind the manager (its poll runs every frame).
    voice::VoiceContext& sdk() { return *_sdk; }
    const std::string& appId() const { return mAppId; }
    const std::string& userId() const { return mUserId; }
    int32_t roomId() const { return mRoomId; }
    bool isRecording() const { return mIsRecording; }
    bool isPlaying() const { return mIsPlaying; }
    bool hasRoomHandlers() const { return mEnterRoomHandler || mQuitRoomHandler || mDisconnectHandler; }
    bool hasRoomEventHandler() const { return static_cast<bool>(mRoomEventHandler); }

private:
    friend class Base::Singleton<VoiceServiceManager>;
    VoiceServiceManager();

    void Subscribe();
    void Unsubscribe();
    void MicAndSpeakerOff();
    void ForgetRoomHandlers();
    void OnEnterRoom(int code);
    void OnExitRoom();
    void OnDisconnect(int code);
    void OnEndpointsUpdate(int eventId, int count, const std::vector<std::string>& users);

    static std::string sKey;

    std::unique_ptr<voice::VoiceContext> _sdk;
    PollHost _host;
    std::string mAppId;
    std::string mUserId = kPlaceholderUser;
    int32_t mRoomId = 0;
    IntHandler mEnterRoomHandler, mQuitRoomHandler, mDisconnectHandler;
    RoomEventHandler mRoomEventHandler;
    RoomEventParams mEvetParams;
    bool mIsRecording = false;
    bool mRecordFlag = false;
    bool mIsPlaying = false;
    int _pendingRecord = 0;  // the record adapter waiting for its completion, 0: none
    std::vector<int> _roomSubscriptions;  // enter, exit, disconnect, endpoints
};
