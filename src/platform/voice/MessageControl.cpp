/*
 * Records and plays voice messages on the device and exchanges them with the voice server.
 * Recording and playback go to a recorder and a player made on first use. Uploads, downloads and
 * speech-to-text share Launch: it gives each request a thread and a connection, waits for one
 * answer and hands code and body to the caller's finisher, which queues the event on the context.
 * A return of kOk thus means only that the work has started; the outcome comes by event. Poll has
 * to run regularly, as it drives recorder and player and clears finished requests.
 */
#include "platform/voice/MessageControl.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/mixer/System.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/voice/FrameConnection.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/VoiceContext.h"
#include "platform/voice/Wire.h"
#include "platform/voice/messages/VoiceMessagePlayer.h"
#include "platform/voice/messages/VoiceMessageReader.h"
#include "platform/voice/messages/VoiceMessageRecorder.h"

namespace voice {

namespace {

using wire::FrameType;

// Failures other than a failed write are all reported as kErrAudio.
int RecordCode(int recorderCode) {
    switch (recorderCode) {
        case messages::kRecordOk: return kOk;
        case messages::kRecordWriteFailed: return kErrFileIo;
        default: return kErrAudio;
    }
}

}  // namespace

// What a request's thread shares with the connection's handlers and with the owner. The thread and
// the handlers use it by plain pointer, so it must stay in requests_ until the thread has been
// joined.
struct MessageControl::Request {
    std::thread thread;
    std::mutex lock;  // the answer and the flags
    std::condition_variable changed;
    std::optional<wire::Frame> answer;
    // The code and reason given to the connection's closed handler; empty while that has not run.
    std::optional<std::pair<int, std::string>> closed;
    bool cancelled = false;
    // Set as the thread's last act. Atomic, so Poll can read it without taking the lock.
    std::atomic<bool> done{false};
};

MessageControl::MessageControl(VoiceContext& context) : context_(context) {}

// Requests go first, because their threads use context_ through the finishers. The player is
// destroyed before the speaker it was built on is released.
MessageControl::~MessageControl() {
    for (auto& request : requests_) {
        {
            // Under the lock, so the change cannot fall between the waiting thread's check of the
            // flag and its going to sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> hold(request->lock);
            request->cancelled = true;
        }
        request->changed.notify_all();
        request->thread.join();
    }
    player_.reset();
    recorder_.reset();
    if (speaker_) speaker_->Release();
}

// Affects later requests only: each one copies the buffer when it is launched.
void MessageControl::SetAuthBuffer(std::vector<uint8_t> buffer) { authBuffer_ = std::move(buffer); }
// 0 or less brings back the default limit. The value is read by StartRecording, so a recording
// already running keeps its own.
void MessageControl::SetMaxMessageLength(int ms) { maxMs_ = ms > 0 ? ms : messages::kMaxMessageMs; }

int MessageControl::StartRecording(const std::string& path) {
    if (!context_.initialised()) return kErrNotInitialised;
    if (path.empty()) return kErrInvalidArgument;
    // Checked before SetOptions, so the options of a running recording are not touched.
    if (recorder_ && recorder_->IsRecording()) return kErrBusy;
    messages::RecorderOptions options;
    options.source = context_.recordSource();
    options.writer.maxMs = maxMs_;
    if (!recorder_) recorder_ = std::make_unique<messages::VoiceMessageRecorder>();
    recorder_->SetOptions(options);
    const auto started = recorder_->Start(path, [this](int code, const std::string& file) {
        onRecordFileComplete.Raise(RecordCode(code), file);
    });
    if (!started) {
        // The caller gets one code for every failed start; the actual reason goes to the log.
        context_.log().Write(kLogError, "StartRecording: " + started.message());
        return kErrAudio;
    }
    return kOk;
}

int MessageControl::StopRecording() {
    if (!recorder_ || !recorder_->IsRecording()) return kErrInvalidArgument;
    recorder_->Stop();
    return kOk;
}

int MessageControl::CancelRecording() {
    if (!recorder_ || !recorder_->IsRecording()) return kErrInvalidArgument;
    recorder_->Cancel();
    return kOk;
}

int MessageControl::PlayFile(const std::string& path) {
    if (!context_.initialised()) return kErrNotInitialised;
    if (path.empty()) return kErrInvalidArgument;
    // The mixer is made once and kept for later files. speaker_ is assigned only after Init has
    // succeeded, so a failed attempt leaves it null and the next call tries again. It is set
    // together with player_, which is why the code below uses player_ without a check.
    if (!speaker_) {
        mixer::System* system = nullptr;
        if (mixer::System::Create(&system) != mixer::Result::Ok) return kErrAudio;
        system->SetOutput(context_.speakerOutput());
        if (system->Init(8) != mixer::Result::Ok) {
            system->Release();
            return kErrAudio;
        }
        speaker_ = system;
        player_ = std::make_unique<messages::VoiceMessagePlayer>(speaker_);
    }
    if (player_->IsPlaying()) return kErrBusy;
    const auto played = player_->Play(path, [this](int code, const std::string& file) {
        onPlayRecordedFileComplete.Raise(code == messages::kPlayOk ? kOk : kErrAudio, file);
    });
    // Every failure to start gives kErrFileNotFound; the log has the player's own message.
    if (!played) {
        context_.log().Write(kLogError, "PlayFile: " + played.message());
        return kErrFileNotFound;
    }
    return kOk;
}

int MessageControl::StopPlayFile() {
    if (!player_ || !player_->IsPlaying()) return kErrInvalidArgument;
    player_->Stop();
    return kOk;
}

// Only the arguments are checked here. The file is opened and read on the request's thread, so a
// missing or oversized file is reported through onUploadFileComplete, not by the return value.
int MessageControl::UploadFile(const std::string& path, int timeoutMs) {
    if (!context_.initialised()) return kErrNotInitialised;
    if (path.empty() || authBuffer_.empty()) return kErrInvalidArgument;
    return Launch(
        [path, auth = authBuffer_](std::vector<uint8_t>& frame) {
            std::ifstream in(path, std::ios::binary);
            if (!in) return static_cast<int>(kErrFileNotFound);
            in.seekg(0, std::ios::end);
            const auto size = static_cast<uint64_t>(in.tellg());
            if (size > wire::kMaxFrameBytes - auth.size() - 64) return static_cast<int>(kErrFileTooLarge);
            in.seekg(0);
            std::vector<uint8_t> bytes(size);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
                return static_cast<int>(kErrFileIo);
            frame = wire::FrameWriter(FrameType::Upload).Bytes(auth).Bytes(bytes).Finish();
            return static_cast<int>(kOk);
        },
        timeoutMs, static_cast<int>(FrameType::UploadResult),
        [this, path](int code, std::vector<uint8_t> answer) {
            std::string fileId;
            if (code == kOk) {
                // The rest of the body must be the file ID and nothing more. When it is not, only
                // the code changes, so a handler has to look at the code before it uses the ID.
                wire::BodyReader r(answer);
                fileId = r.Text();
                if (!r.Done()) code = kErrProtocol;
            }
            // Events belong to the main thread and this runs on the request's, so the raise is
            // queued on the context instead of being done here.
            context_.Queue([this, code, path, fileId] { onUploadFileComplete.Raise(code, path, fileId); });
        });
}

int MessageControl::DownloadFile(const std::string& fileId, const std::string& path, int timeoutMs) {
    if (!context_.initialised()) return kErrNotInitialised;
    if (fileId.empty() || path.empty() || authBuffer_.empty()) return kErrInvalidArgument;
    return Launch(
        [fileId, auth = authBuffer_](std::vector<uint8_t>& frame) {
            frame = wire::FrameWriter(FrameType::Download).Bytes(auth).Text(fileId).Finish();
            return static_cast<int>(kOk);
        },
        timeoutMs, static_cast<int>(FrameType::DownloadResult),
        [this, fileId, path](int code, std::vector<uint8_t> answer) {
            if (code == kOk) {
                wire::BodyReader r(answer);
                const std::vector<uint8_t> bytes = r.Bytes();
                // An incomplete body, or one with extra bytes, writes nothing, so a file already
                // at path stays as it was.
                if (!r.Done()) {
                    code = kErrProtocol;
                } else {
                    // Written before the event is queued, so the file is in place when a handler
                    // hears of success. A failed write also leaves an earlier file at path intact.
                    const auto written = sys::ReplaceFileAtomically(
                        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        sys::Durability::Cached);
                    if (!written) {
                        context_.log().Write(kLogError, "DownloadFile: " + written.message());
                        code = kErrFileIo;
                    }
                }
            }
            context_.Queue([this, code, path, fileId] { onDownloadFileComplete.Raise(code, path, fileId); });
        });
}

// Follows the same course as DownloadFile, but the answer is text that goes straight into the
// event and no file is written.
int MessageControl::SpeechToText(const std::string& fileId, int timeoutMs) {
    if (!context_.initialised()) return kErrNotInitialised;
    if (fileId.empty() || authBuffer_.empty()) return kErrInvalidArgument;
    return Launch(
        [fileId, auth = authBuffer_](std::vector<uint8_t>& frame) {
            frame = wire::FrameWriter(FrameType::SpeechToText).Bytes(auth).Text(fileId).Finish();
            return static_cast<int>(kOk);
        },
        timeoutMs, static_cast<int>(FrameType::SpeechResult),
        [this, fileId](int code, std::vector<uint8_t> answer) {
            std::string text;
            if (code == kOk) {
                wire::BodyReader r(answer);
                text = r.Text();
                if (!r.Done()) code = kErrProtocol;
            }
            context_.Queue([this, code, fileId, text] { onSpeechToText.Raise(code, fileId, text); });
        });
}

// makeFrame builds the request and finish receives the result; both run on the new thread and must
// own what they use. finish gets the body without its leading code, and that body is empty when no
// usable answer came.
int MessageControl::Launch(FrameMaker makeFrame, int timeoutMs, int answerType, Finisher finish) {
    if (context_.port() == 0) return kErrNetwork;
    auto owned = std::make_unique<Request>();
    // The heap object keeps its address when requests_ grows or the unique_ptr is moved, so this
    // pointer stays valid for the thread.
    Request* request = owned.get();
    // Host and port are copied here, on the caller's thread, so the request's thread does not read
    // them from the context.
    const std::string host = context_.host();
    const int port = context_.port();
    const auto timeout = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs);
    request->thread = std::thread([request, host, port, timeout, answerType, makeFrame = std::move(makeFrame),
                                   finish = std::move(finish)] {
        std::vector<uint8_t> frame;
        const int made = makeFrame(frame);
        // No connection is opened when the frame could not be made; its code goes straight to
        // finish.
        if (made != kOk) {
            finish(made, {});
            request->done = true;
            return;
        }
        FrameConnection connection(
            host, port,
            [request](wire::Frame answer) {
                std::lock_guard<std::mutex> hold(request->lock);
                // Only the first frame counts as the answer; later ones are ignored.
                if (!request->answer) request->answer = std::move(answer);
                request->changed.notify_all();
            },
            [request](int code, const std::string& reason) {
                std::lock_guard<std::mutex> hold(request->lock);
                request->closed = std::pair{code, reason};
                request->changed.notify_all();
            });
        connection.Send(std::move(frame));
        std::unique_lock<std::mutex> hold(request->lock);
        // The time covers connecting, sending and waiting for the answer together, but not
        // makeFrame, which has already run. The condition is tested before the first sleep, so an
        // answer that is already there is not missed.
        request->changed.wait_for(hold, timeout,
                                  [request] { return request->answer || request->closed || request->cancelled; });
        std::optional<wire::Frame> answer = std::move(request->answer);
        const auto closed = request->closed;
        const bool cancelled = request->cancelled;
        // Released before Close, which joins the connection's thread: a handler on that thread may
        // be waiting for this very lock, and neither would go on.
        hold.unlock();
        connection.Close();
        // The owner is being destroyed, so finish is not called.
        if (cancelled) {
            request->done = true;
            return;
        }
        // Stays when neither an answer nor a close arrived in time.
        int code = kErrTimeout;
        std::vector<uint8_t> body;
        // An answer outranks a close, since the server may answer and then hang up before this
        // thread wakes.
        if (answer) {
            wire::BodyReader r(answer->body);
            // An answer starts with a 4-byte result code, which the expected type and a refusal
            // both carry. Past those 4 bytes, the body of the expected type goes to finish.
            code = r.I32();
            if (!r.ok()) {
                code = kErrProtocol;
            } else if (static_cast<int>(answer->type) == answerType) {
                body.assign(answer->body.begin() + 4, answer->body.end());
            } else if (answer->type != FrameType::Refused || code == kOk) {
                code = kErrProtocol;
            }
        } else if (closed) {
            // A close without an answer is a failure even when its code is kOk, so that code is
            // replaced.
            code = closed->first == kOk ? kErrDisconnected : closed->first;
        }
        finish(code, std::move(body));
        request->done = true;
    });
    requests_.push_back(std::move(owned));
    return kOk;
}

void MessageControl::Poll() {
    for (auto it = requests_.begin(); it != requests_.end();) {
        // done is the thread's last step, so the join hardly waits. Requests still running are
        // left for a later call.
        if ((*it)->done) {
            (*it)->thread.join();
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    if (recorder_) recorder_->Poll();
    if (player_) player_->Poll();
}

// Before the first successful PlayFile there is no mixer, and the call has no effect.
void MessageControl::SetPaused(bool paused) {
    if (!speaker_) return;
    if (paused) {
        speaker_->MixerSuspend();
    } else {
        speaker_->MixerResume();
    }
}

int64_t MessageControl::GetFileSize(const std::string& path) const {
    struct stat info {};
    // -1 stands for a missing path and for anything but a regular file, such as a folder, so 0
    // means a file that exists and is empty.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int MessageControl::GetVoiceFileDuration(const std::string& path) const {
    return messages::VoiceMessageDurationMs(path);
}

// 0 until the first StartRecording has created the recorder.
int MessageControl::GetMicLevel() const { return recorder_ ? recorder_->MicLevel() : 0; }
bool MessageControl::isRecording() const { return recorder_ && recorder_->IsRecording(); }
bool MessageControl::isPlaying() const { return player_ && player_->IsPlaying(); }

}  // namespace voice
