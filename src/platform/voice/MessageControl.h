#pragma once
// The SDK's voice-message control: record a message from the microphone to a file, upload it to
// the voice server, download one by its file ID, play one through the speaker, and ask the server
// for its text. Every operation returns at once with kOk (its completion event follows from the
// context's Poll) or an error code (and no event).
//
// Uploads, downloads and speech to text each run on a thread of their own over a connection of
// their own, showing the server the authentication buffer SetAuthBuffer gave (app, no room,
// user); the server's refusal codes (kErrFileNotFound, kErrFileTooLarge, kErrAuthBadKey,
// kErrAuthExpired ...) arrive unchanged as the events' codes, as do kErrNetwork, kErrDisconnected
// and kErrTimeout. A download is written whole under its path or not at all.
//
// Recording and playing are one at a time each: a second start is refused with kErrBusy.
// Recording stops by itself at the longest message length (SetMaxMessageLength).
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/voice/Event.h"

namespace mixer {
class System;
}

namespace voice {

namespace messages {
class VoiceMessagePlayer;
class VoiceMessageRecorder;
}  // namespace messages

class VoiceContext;

class MessageControl {
public:
    explicit MessageControl(VoiceContext& context);
    ~MessageControl();  // cancels recording and playing and waits for requests under way
    MessageControl(const MessageControl&) = delete;
    MessageControl& operator=(const MessageControl&) = delete;

    void SetAuthBuffer(std::vector<uint8_t> buffer);
    void SetMaxMessageLength(int ms);
    int maxMessageLength() const { return maxMs_; }

    int StartRecording(const std::string& path);
    int StopRecording();
    int CancelRecording();
    int UploadFile(const std::string& path, int timeoutMs);
    int DownloadFile(const std::string& fileId, const std::string& path, int timeoutMs);
    int PlayFile(const std::string& path);
    int StopPlayFile();
    int SpeechToText(const std::string& fileId, int timeoutMs);

    // The file's size in bytes, -1 when it cannot be read.
    int64_t GetFileSize(const std::string& path) const;
    // The message's length in milliseconds, 0 for a missing file or one that is not a message.
    int GetVoiceFileDuration(const std::string& path) const;
    // The microphone's level while recording, 0..100.
    int GetMicLevel() const;
    bool isRecording() const;
    bool isPlaying() const;

    Event<int, std::string> onRecordFileComplete;                // code, path
    Event<int, std::string, std::string> onUploadFileComplete;   // code, path, file ID
    Event<int, std::string, std::string> onDownloadFileComplete; // code, path, file ID
    Event<int, std::string> onPlayRecordedFileComplete;          // code, path
    Event<int, std::string, std::string> onSpeechToText;         // code, file ID, text

    // Inside the SDK, from the context.
    void Poll();
    void SetPaused(bool paused);

    static constexpr int kDefaultTimeoutMs = 20000;

private:
    struct Request;
    // Runs one request on a thread of its own: makeFrame builds what is sent (an error code instead
    // ends it at once), finish gets the answer's body (after its code) or the failure's code, on
    // that thread, and queues the event.
    using FrameMaker = std::function<int(std::vector<uint8_t>& frame)>;
    using Finisher = std::function<void(int code, std::vector<uint8_t> answer)>;
    int Launch(FrameMaker makeFrame, int timeoutMs, int answerType, Finisher finish);

    VoiceContext& context_;
    std::vector<uint8_t> authBuffer_;
    int maxMs_ = 60000;
    std::unique_ptr<messages::VoiceMessageRecorder> recorder_;
    mixer::System* speaker_ = nullptr;  // made at the first play
    std::unique_ptr<messages::VoiceMessagePlayer> player_;
    std::list<std::unique_ptr<Request>> requests_;
};

}  // namespace voice
