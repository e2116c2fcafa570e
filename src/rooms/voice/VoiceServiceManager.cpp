/*
 * Wraps a voice SDK context: joining a voice room with its microphone and speaker, and recording,
 * uploading, downloading, playing and transcribing voice messages. Room events arrive through
 * lasting subscriptions made by Init and go to the handlers given to JoinChatRoom. A message
 * request instead adds a one-time subscription that recognises its own completion and then removes
 * itself. mIsRecording and mIsPlaying allow one recording and one playback at a time, while
 * uploads, downloads and conversions may overlap. Room events reach the handlers only after an
 * Init that succeeded.
 */
#include "rooms/voice/VoiceServiceManager.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/BuildAccount.h"
#include "platform/voice/MessageControl.h"
#include "platform/voice/VoiceCodes.h"

namespace {

constexpr const char* kClassName = "VoiceServiceManager";

// The one shape of the five completion adapters (record, upload, download, play, speech to text):
// subscribes to the SDK's completion event when made, and on the first completion that is its
// own request's calls the outer handler and unsubscribes. Returns the subscription.
template <class... Args>
int CompleteOnce(voice::Event<Args...>& event, std::type_identity_t<std::function<bool(const Args&...)>> isMine,
                 std::type_identity_t<std::function<void(const Args&...)>> outer) {
    // The id is shared because the lambda needs it to unsubscribe, yet it is known only after
    // Subscribe has taken the lambda.
    auto id = std::make_shared<int>(0);
    *id = event.Subscribe([&event, id, isMine = std::move(isMine), outer = std::move(outer)](Args... args) {
        // Other requests' completions pass through here too and leave this subscription waiting.
        if (!isMine(args...)) return;
        // Unsubscribed before outer runs, so a new request started inside the handler does not
        // find this finished adapter still listening.
        event.Unsubscribe(*id);
        outer(args...);
    });
    return *id;
}

// A request answered by a (code, str1, str2) completion: its adapter waits for the completion that
// isMine recognises; a request the SDK refuses at once calls the handler with the refusal's code
// and the strings it would have had.
using TextCompletion = voice::Event<int, std::string, std::string>;
void StartRequest(TextCompletion& completion,
                  std::function<bool(const int&, const std::string&, const std::string&)> isMine,
                  VoiceServiceManager::VoiceCallback handler, const std::string& str1, const std::string& str2,
                  const std::function<int()>& start) {
    // Subscribed before start runs, so a completion raised during the start is not missed. The
    // handler is copied into the adapter because the refusal path below needs it as well.
    const int id = CompleteOnce<int, std::string, std::string>(
        completion, std::move(isMine), [handler](const int& code, const std::string& a, const std::string& b) {
            if (handler) handler(code, a, b);
        });
    const int code = start();
    if (code == voice::kOk) return;
    // No completion follows a refusal. Left in place, the adapter would answer a later request for
    // the same file with this request's handler.
    completion.Unsubscribe(id);
    if (handler) handler(code, str1, str2);
}

// The record adapter's counter for message file names: 0, 1, 2 ... within one run.
uint32_t sUid = 0;

voice::MessageControl& Messages(voice::VoiceContext& sdk) { return sdk.messages(); }

}  // namespace

// Static, so one key serves the whole class: the latest constructor or three-argument Init decides
// it.
std::string VoiceServiceManager::sKey;

// Loads a default account, so Init with just a user ID is enough. The three-argument Init replaces
// the app ID and key but keeps the server set here.
VoiceServiceManager::VoiceServiceManager() : _sdk(std::make_unique<voice::VoiceContext>()) {
    const voice::Account account = voice::BuildAccount();
    mAppId = account.appId;
    sKey = account.key;
    _sdk->SetServer(account.server);
}

bool VoiceServiceManager::Init(const std::string& appId, const std::string& key, const std::string& userId) {
    mAppId = appId;
    sKey = key;
    return Init(userId);
}

bool VoiceServiceManager::Init(const std::string& userId) {
    mUserId = userId;
    // The host's settings go in before the SDK's own Init, together with the log folder and
    // version.
    if (_host.configure) _host.configure(*_sdk);
    _sdk->SetLogFolder(engine::Application::persistentDataPath());
    _sdk->SetAppVersion(kAppVersion);
    const int code = _sdk->Init(mAppId, mUserId);
    if (code != voice::kOk) {
        Debugger::LogError(std::string(kClassName) + ": SetAppInfo Failed " + std::to_string(code));
        // Leaves before the poll component, the message settings and the subscriptions, so a
        // failed first Init delivers no room events. mUserId keeps the new value.
        return false;
    }
    if (_host.createPollComponent) _host.createPollComponent();
    _sdk->SetLogLevel(voice::kLogError, voice::kLogError);
    // Message requests are not tied to a room, so their auth buffer is made with no room ID.
    Messages(*_sdk).SetAuthBuffer(GetAuthBuffer(mAppId, mUserId, nullptr));
    Messages(*_sdk).SetMaxMessageLength(kMaxMessageMs);
    // A second Init subscribes afresh instead of twice, so no event reaches a handler twice.
    Unsubscribe();
    Subscribe();
    return true;
}

std::vector<uint8_t> VoiceServiceManager::GetAuthBuffer(const std::string& appId, const std::string& userId,
                                                        const std::string* roomId) {
    // The app ID is kept as text but the auth buffer takes a 32-bit number. Text that does not
    // parse, such as "12x", is logged and gives an empty buffer, which the callers pass on as it
    // is.
    uint32_t id = 0;
    if (!voice::ParseDecimal32(appId, id)) {
        Debugger::LogError(std::string(kClassName) + ": the app ID " + appId + " is not a decimal number");
        return {};
    }
    // A null roomId becomes an empty room name; JoinChatRoom passes the room it is about to enter.
    return voice::MakeAuthBuffer(id, roomId ? *roomId : std::string(), userId, sKey);
}

void VoiceServiceManager::Subscribe() {
    // Unsubscribe finds each ID by its place in this list. An event added or moved here needs the
    // same change there, including the count it checks.
    _roomSubscriptions = {
        _sdk->onEnterRoomComplete.Subscribe([this](int code, const std::string&) { OnEnterRoom(code); }),
        _sdk->onExitRoomComplete.Subscribe([this](int, const std::string&) { OnExitRoom(); }),
        _sdk->onDisconnect.Subscribe([this](int code, const std::string&) { OnDisconnect(code); }),
        _sdk->onEndpointsUpdate.Subscribe([this](int eventId, int count, const std::vector<std::string>& users) {
            OnEndpointsUpdate(eventId, count, users);
        }),
    };
}

void VoiceServiceManager::Unsubscribe() {
    // Nothing is subscribed before the first successful Init or after an earlier Unsubscribe, and
    // then there is nothing to undo.
    if (_roomSubscriptions.size() != 4) return;
    _sdk->onEnterRoomComplete.Unsubscribe(_roomSubscriptions[0]);
    _sdk->onExitRoomComplete.Unsubscribe(_roomSubscriptions[1]);
    _sdk->onDisconnect.Unsubscribe(_roomSubscriptions[2]);
    _sdk->onEndpointsUpdate.Unsubscribe(_roomSubscriptions[3]);
    _roomSubscriptions.clear();
}

// Drops the room subscriptions and the caller's handlers but keeps _sdk, so a later Init can
// subscribe again.
void VoiceServiceManager::Release() {
    Unsubscribe();
    mEnterRoomHandler = nullptr;
    mQuitRoomHandler = nullptr;
    mDisconnectHandler = nullptr;
    mRoomEventHandler = nullptr;
}

void VoiceServiceManager::JoinChatRoom(IntHandler enterHandler, IntHandler exitHandler, IntHandler disconnectHandler,
                                       RoomEventHandler roomEventHandler, int32_t roomId, int /*role*/,
                                       bool /*receiveOnly*/) {
    // Stored before EnterRoom is called, so an event raised during that call already finds the new
    // handlers.
    mEnterRoomHandler = std::move(enterHandler);
    mQuitRoomHandler = std::move(exitHandler);
    mDisconnectHandler = std::move(disconnectHandler);
    mRoomEventHandler = std::move(roomEventHandler);
    mRoomId = roomId;
    // The same text names the room and goes into the auth buffer, so the two agree.
    const std::string room = std::to_string(roomId);
    const int code = _sdk->EnterRoom(room, voice::RoomQuality::Standard, GetAuthBuffer(mAppId, mUserId, &room));
    if (code != voice::kOk) {
        // Refused before any request left: the enter handler hears it, as it would the server's refusal.
        Debugger::LogWarning(std::string(kClassName) + ": EnterRoom " + room + " refused: " + std::to_string(code));
        // Called through a copy, as the handler may call JoinChatRoom and replace the member while
        // it runs.
        const IntHandler handler = mEnterRoomHandler;
        if (handler) handler(code);
    }
}

// The exit handler is not called from here but from OnExitRoom, when the SDK raises its exit
// event.
void VoiceServiceManager::QuitRoom() { _sdk->ExitRoom(); }
int VoiceServiceManager::EnableMic(bool enable) { return _sdk->EnableMic(enable); }
int VoiceServiceManager::EnableSpeaker(bool enable) { return _sdk->EnableSpeaker(enable); }
void VoiceServiceManager::SetMicVolume(int volume) { _sdk->SetMicVolume(volume); }
void VoiceServiceManager::SetSpeakerVolume(int volume) { _sdk->SetSpeakerVolume(volume); }

void VoiceServiceManager::MicAndSpeakerOff() {
    _sdk->EnableMic(false);
    _sdk->EnableSpeaker(false);
}

// mRoomEventHandler is not cleared here; it lasts until the next JoinChatRoom or Release.
void VoiceServiceManager::ForgetRoomHandlers() {
    mEnterRoomHandler = nullptr;
    mQuitRoomHandler = nullptr;
    mDisconnectHandler = nullptr;
}

// The microphone starts off and the speaker on, whatever the code. Both are set before the handler
// runs, so a handler that turns the microphone on has the last word.
void VoiceServiceManager::OnEnterRoom(int code) {
    _sdk->EnableMic(false);
    _sdk->EnableSpeaker(true);
    const IntHandler handler = mEnterRoomHandler;  // the handler may join another room
    if (handler) handler(code);
}

void VoiceServiceManager::OnExitRoom() {
    const IntHandler handler = mQuitRoomHandler;
    // The SDK's own code is not passed on; the exit handler gets 0 each time.
    if (handler) handler(0);
    MicAndSpeakerOff();
    ForgetRoomHandlers();
}

// Unlike an exit, the SDK's code reaches the handler. The exit handler is forgotten too, so an
// exit event that follows for the same room calls nobody.
void VoiceServiceManager::OnDisconnect(int code) {
    const IntHandler handler = mDisconnectHandler;
    if (handler) handler(code);
    MicAndSpeakerOff();
    ForgetRoomHandlers();
}

void VoiceServiceManager::OnEndpointsUpdate(int eventId, int count, const std::vector<std::string>& users) {
    if (!mRoomEventHandler) return;
    mEvetParams.eventId = eventId;
    mEvetParams.count = count;
    mEvetParams.users = users;
    // A copy again, so that the handler may call Release or join another room while it runs.
    const RoomEventHandler handler = mRoomEventHandler;
    handler(mEvetParams);
}

void VoiceServiceManager::StartRecord(VoiceCallback handler) {
    // mRecordFlag means a recording is wanted, mIsRecording that one is running and not yet
    // completed. A call during a running recording only sets the flag; its handler is dropped and
    // never called.
    mRecordFlag = true;
    if (mIsRecording) return;
    Debugger::Log("开始录制");
    mIsRecording = true;
    auto& messages = Messages(*_sdk);
    // AudioRecordDelegateImpl
    _pendingRecord = CompleteOnce<int, std::string>(
        messages.onRecordFileComplete, [](const int&, const std::string&) { return true; },
        [this, handler](const int& code, const std::string& path) {
            // Both are reset before the handler runs, so it can start the next recording straight
            // away.
            _pendingRecord = 0;
            mIsRecording = false;
            if (handler) handler(code, path, "");
        });
    const std::string folder = engine::Application::persistentDataPath() + "/Temp";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = folder + "/" + std::to_string(sUid) + ".silk";
    // Counted up even if the start below is refused, so a file name is not used twice within one
    // run.
    ++sUid;
    if (messages.StartRecording(path) != voice::kOk) {
        // The refusal completes the adapter at once, with -1 and no path.
        messages.onRecordFileComplete.Raise(-1, std::string());
    }
}

void VoiceServiceManager::StopRecord() {
    // Only the flag changes here. mIsRecording stays true until the completion arrives, and the
    // handler given to StartRecord gets the file then.
    mRecordFlag = false;
    if (!mIsRecording) return;
    Debugger::Log("结束录制");
    Messages(*_sdk).StopRecording();
}

void VoiceServiceManager::CancelRecord() {
    // After StopRecord the flag is already false, so a finished recording waiting for its
    // completion can no longer be cancelled.
    if (!mRecordFlag || !mIsRecording) return;
    Debugger::Log("取消录制");
    auto& messages = Messages(*_sdk);
    messages.CancelRecording();
    // A cancelled recording has no completion: its adapter goes now, or it would take the next
    // recording's completion for its own.
    if (_pendingRecord != 0) messages.onRecordFileComplete.Unsubscribe(_pendingRecord);
    _pendingRecord = 0;
    // Cleared by hand, since the adapter that normally does it is gone; the handler of a cancelled
    // recording is not called.
    mIsRecording = false;
}

void VoiceServiceManager::Upload(VoiceCallback handler, const std::string& filePath) {
    // An empty path ends here without a call to the handler, so a caller waiting for an answer has
    // to check the path first.
    if (filePath.empty()) return;
    auto& messages = Messages(*_sdk);
    // FileUploadDelegateImpl
    StartRequest(messages.onUploadFileComplete,
                 [filePath](const int&, const std::string& path, const std::string&) { return path == filePath; },
                 std::move(handler), filePath, "",
                 [&] { return messages.UploadFile(filePath, voice::MessageControl::kDefaultTimeoutMs); });
}

void VoiceServiceManager::Download(VoiceCallback handler, const std::string& fileId, const std::string& savePath) {
    // As in Upload, empty input returns without telling the handler. Otherwise both the file ID
    // and the save path have to match, so one file downloaded to two places gives two separate
    // answers.
    if (fileId.empty() || savePath.empty()) return;
    auto& messages = Messages(*_sdk);
    // FileDownloadDelegateImpl
    StartRequest(messages.onDownloadFileComplete,
                 [fileId, savePath](const int&, const std::string& path, const std::string& id) {
                     return id == fileId && path == savePath;
                 },
                 std::move(handler), savePath, fileId,
                 [&] { return messages.DownloadFile(fileId, savePath, voice::MessageControl::kDefaultTimeoutMs); });
}

void VoiceServiceManager::Play(VoiceCallback handler, const std::string& filePath) {
    auto& messages = Messages(*_sdk);
    // Works as a toggle: a call during playback stops it and ignores the new handler and path.
    // mIsPlaying is left alone here and falls when the completion for the playing file arrives.
    if (mIsPlaying) {
        messages.StopPlayFile();
        return;
    }
    if (filePath.empty()) return;
    // Set before PlayFile, so a completion raised during that call is not overwritten afterwards.
    mIsPlaying = true;
    // AudioPlayDelegateImpl
    const int id = CompleteOnce<int, std::string>(
        messages.onPlayRecordedFileComplete,
        [filePath](const int&, const std::string& path) { return path == filePath; },
        [this, handler](const int& code, const std::string& path) {
            mIsPlaying = false;
            if (handler) handler(code, path, "");
        });
    const int code = messages.PlayFile(filePath);
    if (code != voice::kOk) {
        // A refused start has no completion, so the adapter and the flag are undone by hand. The
        // flag falls before the handler runs, otherwise a Play from inside it would be taken as a
        // stop.
        messages.onPlayRecordedFileComplete.Unsubscribe(id);
        mIsPlaying = false;
        if (handler) handler(code, filePath, "");
    }
}

void VoiceServiceManager::ConvertText(VoiceCallback handler, const std::string& fileId) {
    // An empty ID returns without calling the handler. A refusal by the SDK does call it, with the
    // code, the file ID and an empty string.
    if (fileId.empty()) return;
    auto& messages = Messages(*_sdk);
    // ConvertTextDelegateImpl
    StartRequest(messages.onSpeechToText,
                 [fileId](const int&, const std::string& id, const std::string&) { return id == fileId; },
                 std::move(handler), fileId, "",
                 [&] { return messages.SpeechToText(fileId, voice::MessageControl::kDefaultTimeoutMs); });
}

int VoiceServiceManager::GetLength(const std::string& filePath) {
    auto& messages = Messages(*_sdk);
    [[maybe_unused]] const int64_t size = messages.GetFileSize(filePath);
    // The result is the SDK's duration for the file, not its size.
    return messages.GetVoiceFileDuration(filePath);
}

int VoiceServiceManager::GetMicLevel() { return Messages(*_sdk).GetMicLevel(); }
