#pragma once
// MicRecorder: the one microphone capture. It asks for the microphone permission, opens the
// recording driver through a mixer system of its own, records into a one-second looping buffer
// of 16-bit PCM and hands every newly recorded piece to one listener on a worker thread.
//
// Call flow (main thread): StartRecord -> permission known, or asked (AuthMicrophone, answered in
// OnGetMicrophonePermission) -> begin: system, driver 0's rate and channels, buffer, onMicStart,
// worker -> StopRecord. OnApplicationPause(true) forgets the permission.
//
// The worker (one per recording) polls every 10 ms: it reads the record position, hands the
// frames recorded since the last pass to the listener (two pieces when they wrap past the
// buffer's end, the tail first), each copied to the start of the 1 MiB tempbuff, and measures the
// microphone delay once, when the first data arrives. Data handed over: interleaved signed 16-bit
// little-endian PCM at the driver's rate and channels, in order, without gaps or overlaps while
// the listener keeps up; the listener must consume the bytes before it returns.
//
// Every recording owns its system, buffer and listener (a Session); StopRecord tells its worker,
// which releases them within one pass, and waits for that pass (unless the worker itself asks to
// stop: then it is joined at the next start or stop). A new recording has a session of its own,
// so two recordings never share a system.
//
// Threads: StartRecord, StopRecord, the permission calls and the setters run on the main thread.
// The listener runs on the worker. MicrophoneDelay and the state may be read from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioTypes.h"
#include "base/Singleton.h"
#include "platform/mixer/RecordSource.h"

namespace Base {

enum class MicrophoneState : int32_t { Unknown = 0, Inactve = 1, Active = 2 };

class MicRecorder : public Singleton<MicRecorder> {
public:
    using AuthCallback = std::function<void(bool granted)>;
    using MicStartCallback = std::function<void(int sampleRate, int channels)>;
    // data is the start of tempbuff; length is in bytes.
    using RecordDataCallback = std::function<void(const uint8_t* data, int length)>;
    using ErrorCallback = std::function<void()>;
    // Asks the device for the microphone permission; the answer goes to the given function, on
    // the main thread. May throw.
    using PermissionRequest = std::function<void(std::function<void(bool granted)> answer)>;

    static constexpr size_t kTempBufferBytes = 1 << 20;

    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;

    // Set by the host: how the permission is asked (unset: asking fails and is logged), and what
    // the recorder's systems record from (the machine's capture devices unless told otherwise).
    void SetPermissionRequest(PermissionRequest request);
    void SetRecordSource(const mixer::RecordSource& source);
    // Asked at the start of every recording (the host's device profile may change between runs).
    void SetRecordSource(std::function<mixer::RecordSource()> source);

    void AuthMicrophone(AuthCallback callback);
    void OnGetMicrophonePermission(bool granted);
    // A call while recording is ignored. onError (may be null) is called when the permission is
    // refused.
    void StartRecord(MicStartCallback onMicStart, RecordDataCallback onGetData, ErrorCallback onError = {});
    void StopRecord();
    void OnApplicationPause(bool pause);

    // Milliseconds; 0 before a recording has started.
    int MicrophoneDelay() const;
    int PlaybackDelay() const { return 0; }
    // The recorder plays nothing back: accepted and without effect.
    void TurnOnPlayback() {}
    void TurnOffPlayback() {}
    void HeadSetIn() {}
    void HeadSetOut() {}
    void SetPlaybackVolume(float) {}
    void SetPlaybackReverb(const ReverbParams*) {}
    void SetPlaybackPitch(float) {}
    void SetPlaybackState() {}

    MicrophoneState microphonestate() const { return _microphonestate.load(); }
    bool IsRecording() const { return _recording; }
    int nativeRate() const { return _nativeRate.load(); }
    int nativeChannels() const { return _nativeChannels.load(); }
    // Sample frames delivered in the current (or last) recording.
    uint32_t samplesRecorded() const { return _samplesRecorded.load(); }

private:
    friend class Singleton<MicRecorder>;
    struct Session;
    struct AuthWaiter {
        uint64_t id;
        AuthCallback callback;
    };

    MicRecorder();
    ~MicRecorder() = default;
    void Begin();
    void DropListener();
    void Work(std::shared_ptr<Session> session);
    void JoinFinishedWorkers(bool all);

    PermissionRequest _permissionRequest;
    std::function<mixer::RecordSource()> _recordSource;
    std::vector<AuthWaiter> _authMicrophoneCallback;
    uint64_t _nextWaiterId = 1;
    MicStartCallback _onMicStart;
    RecordDataCallback _onRecordData;
    bool _recording = false;
    std::shared_ptr<Session> _session;  // the current recording's
    struct Worker {
        std::thread thread;
        std::shared_ptr<Session> session;
    };
    std::vector<Worker> _workers;
    std::vector<uint8_t> tempbuff;  // written by one worker at a time (see Work)
    std::mutex _tempbuffLock;

    std::atomic<MicrophoneState> _microphonestate{MicrophoneState::Unknown};
    std::atomic<int> _nativeRate{0};
    std::atomic<int> _nativeChannels{0};
    std::atomic<int> _microphoneLatency{0};
    std::atomic<uint32_t> _samplesRecorded{0};
};

}  // namespace Base
