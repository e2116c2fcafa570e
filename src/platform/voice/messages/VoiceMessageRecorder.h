#pragma once
// Records one voice message at a time from the microphone (a mixer recording driver: the device's
// capture, or the WAV file driver that stands in for it) into a voice message file.
//
// Call flow (one owner thread, the main thread in the client):
//   Start(path, done) -> [the worker records] -> Stop() | Cancel() | the length limit
//   -> Poll() calls done(code, path) on the owner's thread.
// Start opens a mixer system of its own (silent output, the given record source, driver 0), a
// one-second looping record buffer and the message writer, and starts one worker, which every
// 10 ms hands the frames recorded since its last pass to the writer and measures the microphone
// level. At maxMs of audio the worker ends the message itself. Stop ends it at once with what has
// been recorded; both publish the file (VoiceMessageWriter: nothing appears under the path until
// the message is complete) and queue done with kRecordOk. Cancel drops the part file and queues
// nothing. A driver that stops delivering (unplugged), or a write that fails, abandons the file
// and queues done with kRecordMicrophoneLost or kRecordWriteFailed and an empty path.
//
// Stop and Cancel wait for the worker, so no thread outlives its recording. done never runs on the
// worker and never inside Start, Stop or Cancel: only in Poll, so that it may start the next
// recording.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mixer/RecordSource.h"
#include "platform/sys/Result.h"
#include "platform/voice/messages/VoiceMessageWriter.h"

namespace voice::messages {

inline constexpr int kRecordOk = 0;
inline constexpr int kRecordWriteFailed = 1;
inline constexpr int kRecordMicrophoneLost = 2;

struct RecorderOptions {
    mixer::RecordSource source;  // the machine's capture devices unless set
    WriterOptions writer;        // the length limit and the bitrate
};

class VoiceMessageRecorder {
public:
    // code: kRecord*; path: the message file (empty unless kRecordOk).
    using Completion = std::function<void(int code, const std::string& path)>;

    explicit VoiceMessageRecorder(RecorderOptions options = {});
    ~VoiceMessageRecorder();  // cancels a recording in progress
    VoiceMessageRecorder(const VoiceMessageRecorder&) = delete;
    VoiceMessageRecorder& operator=(const VoiceMessageRecorder&) = delete;

    // Before Start: what later recordings record from, and their limit.
    void SetOptions(RecorderOptions options);

    // Refused (and nothing started) while recording, without a recording driver, or when the file
    // cannot be created; the error says which.
    sys::Result<> Start(const std::string& path, Completion done);
    void Stop();
    void Cancel();
    // Delivers the completions of recordings that ended since the last call.
    void Poll();

    // True from Start until the recording ends (also by its limit or a fault, before Poll).
    bool IsRecording() const;
    // The level of the last 20 ms recorded: 0 (silence, -60 dBFS or less) to 100 (full scale),
    // linear in dB; 0 when not recording.
    int MicLevel() const;

private:
    struct Session;
    void Work(Session& session);
    void End(bool keep);

    RecorderOptions options_;
    std::unique_ptr<Session> session_;  // the recording in progress, owned by the owner thread
    std::mutex doneMu_;
    std::vector<std::function<void()>> done_;  // completions waiting for Poll
    std::atomic<int> level_{0};
};

}  // namespace voice::messages
