#pragma once
// AACFileRecorder: records the microphone (MicRecorder) straight into an AAC file, the raw
// concatenation of the encoder's ADTS frames at the microphone's rate and channels.
//
//   main thread     StartRecord -> file created, microphone started (and a timer for a time limit)
//                   microphone started -> AudioEncoder (quality 70, 64 KiB ring) started
//   mic worker      every recorded piece -> the encoder's ring
//   encoder worker  every frame -> written to the file and flushed; finished -> file closed
//   main thread     StopRecord (the script's or the timer's) -> encoder and microphone stopped
//
// A StartRecord while working is ignored, time limit included. StopRecord removes the time limit's
// timer, so that it cannot stop a later recording. A recording whose microphone never started
// (permission refused, no device) holds its file open and empty until StopRecord, which closes it.
// Main thread, except where noted above.
#include <cstdint>
#include <memory>
#include <string>

#include "base/Singleton.h"

namespace Base {

class Timer;

class AACFileRecorder : public Singleton<AACFileRecorder> {
public:
    static constexpr int kQuality = 70;
    static constexpr uint32_t kRingBytes = 65536;

    AACFileRecorder(const AACFileRecorder&) = delete;
    AACFileRecorder& operator=(const AACFileRecorder&) = delete;

    // seconds > 0: StopRecord after that long.
    void StartRecord(const std::string& path, float seconds);
    void StopRecord();

    bool IsWorking() const { return _working; }
    // The file of the current or last recording is still open (its encoder not finished yet).
    bool IsFileOpen() const;

private:
    friend class Singleton<AACFileRecorder>;
    struct Session;

    AACFileRecorder() = default;
    ~AACFileRecorder() = default;
    void OnMicStart(const std::shared_ptr<Session>& session, int sampleRate, int channels);

    bool _working = false;
    std::shared_ptr<Session> _session;  // holds the file and the encoder
    std::shared_ptr<Timer> _timer;
};

}  // namespace Base
