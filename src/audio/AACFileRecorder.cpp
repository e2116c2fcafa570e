#include "audio/AACFileRecorder.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "audio/AudioEncoder.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "log/Debugger.h"

namespace Base {

// One recording. The encoder's callbacks reach it by plain pointer: the session owns the encoder,
// so it outlives every callback, and the encoder is never destroyed on its own thread.
struct AACFileRecorder::Session {
    std::string path;
    std::mutex fileLock;  // the encoder's thread writes and closes; the main thread may close
    std::FILE* file = nullptr;
    bool writeFailed = false;
    std::unique_ptr<AudioEncoder> encoder;  // set on the main thread before the mic worker starts

    ~Session() {
        encoder.reset();  // joins the encoder's worker before the file goes
        Close();
    }
    void Write(const uint8_t* frame, int bytes) {
        std::lock_guard<std::mutex> lock(fileLock);
        if (!file || writeFailed) return;
        if (std::fwrite(frame, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes) || std::fflush(file) != 0) {
            writeFailed = true;
            Debugger::LogError("AACFileRecorder: cannot write " + path);
        }
    }
    void Close() {
        std::lock_guard<std::mutex> lock(fileLock);
        if (file) std::fclose(file);
        file = nullptr;
    }
    bool Open() {
        std::lock_guard<std::mutex> lock(fileLock);
        return file != nullptr;
    }
};

void AACFileRecorder::StartRecord(const std::string& path, float seconds) {
    if (_working) return;
    auto session = std::make_shared<Session>();
    session->path = path;
    session->file = std::fopen(path.c_str(), "wb");
    if (!session->file) {
        Debugger::LogError("AACFileRecorder: cannot create " + path);
        return;
    }
    _working = true;
    _session = session;  // a previous session goes here: its encoder was stopped and ends within a pass
    MicRecorder::Instance().StartRecord(
        [this, session](int sampleRate, int channels) { OnMicStart(session, sampleRate, channels); },
        [session](const uint8_t* data, int length) {
            if (session->encoder && length > 0) session->encoder->EncodeBuffer(data, static_cast<uint32_t>(length));
        });
    if (seconds > 0) _timer = TimerManager::Instance().AddDelayTimer(seconds, [this] { StopRecord(); });
}

void AACFileRecorder::OnMicStart(const std::shared_ptr<Session>& session, int sampleRate, int channels) {
    if (session != _session || !_working) return;
    try {
        auto encoder = std::make_unique<AudioEncoder>(sampleRate, channels, kQuality, kRingBytes);
        Session* s = session.get();
        encoder->Start([s](const uint8_t* frame, int bytes) { s->Write(frame, bytes); }, [s] { s->Close(); });
        session->encoder = std::move(encoder);
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

void AACFileRecorder::StopRecord() {
    if (!_working) return;
    _working = false;
    if (_timer) TimerManager::Instance().RemoveTimer(_timer);
    _timer.reset();
    if (_session && _session->encoder) _session->encoder->Stop();
    MicRecorder::Instance().StopRecord();
    // The microphone's worker has ended, so nothing feeds the encoder any more: ending it joins its
    // worker, which closes the file. Without an encoder nothing else would ever close it.
    if (_session) _session->encoder.reset();
    if (_session) _session->Close();
}

bool AACFileRecorder::IsFileOpen() const { return _session && _session->Open(); }

}  // namespace Base
