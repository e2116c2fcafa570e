/*
 * Captures the microphone through a mixer system created anew for each recording. StartRecord
 * settles the permission and leads to Begin, which builds the system and its looping buffer, packs
 * them into a Session and starts a worker on it. Work then polls the record position, passes new
 * frames to the listener and, once the session's recording flag is cleared, releases everything
 * the session owns. The main thread keeps the state and the list of workers, while atomics carry
 * the figures that other threads read.
 */
#include "audio/MicRecorder.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "audio/EngineVersion.h"
#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace Base {
namespace {

constexpr int kVirtualChannels = 32;
constexpr int kDriver = 0;
constexpr auto kPass = std::chrono::milliseconds(10);
constexpr const char* kNoDevice = "No recording devices found/plugged in!  Aborting.";

// Closes and frees a system that never started recording, and takes it off the sound manager.
void Discard(mixer::System* system) {
    SoundManager::Instance().RemoveSystem(system);
    SoundManager::ERRCHECK(system->Close());
    SoundManager::ERRCHECK(system->Release());
}

}  // namespace

// What one recording owns. The worker alone touches the system and the buffer once it runs;
// `recording` is the one signal from the main thread.
struct MicRecorder::Session {
    mixer::System* system = nullptr;
    mixer::Sound* sound = nullptr;
    int rate = 0;
    int channels = 0;
    uint32_t soundLength = 0;
    RecordDataCallback onRecordData;
    std::atomic<bool> recording{true};
    // Set by the worker after its last release, so joining a finished worker waits only for the
    // thread to exit.
    std::atomic<bool> finished{false};
};

MicRecorder::MicRecorder() : tempbuff(kTempBufferBytes) {}

void MicRecorder::SetPermissionRequest(PermissionRequest request) { _permissionRequest = std::move(request); }

void MicRecorder::SetRecordSource(const mixer::RecordSource& source) {
    // A fixed source is wrapped in a function, so Begin has one way to ask for it.
    _recordSource = [source] { return source; };
}

void MicRecorder::SetRecordSource(std::function<mixer::RecordSource()> source) { _recordSource = std::move(source); }

// The callback is queued before the request is made, because the answer may arrive during the call
// itself.
void MicRecorder::AuthMicrophone(AuthCallback callback) {
    const uint64_t id = _nextWaiterId++;
    if (callback) _authMicrophoneCallback.push_back({id, callback});
    try {
        if (!_permissionRequest) throw std::runtime_error("MicRecorder: no way to ask for the microphone permission");
        _permissionRequest([this](bool granted) { OnGetMicrophonePermission(granted); });
    } catch (const std::exception& e) {
        Debugger::LogException(e);
        // The id removes just this call's waiter; others that are still waiting for an answer stay
        // queued.
        std::erase_if(_authMicrophoneCallback, [id](const AuthWaiter& w) { return w.id == id; });
        if (callback) callback(false);
    }
}

// One answer settles every queued waiter, whichever request it belongs to. When two requests are
// pending, the first answer calls both callbacks and the second finds an empty list.
void MicRecorder::OnGetMicrophonePermission(bool granted) {
    _microphonestate = granted ? MicrophoneState::Active : MicrophoneState::Inactve;
    // A callback may ask again: the list is taken first, so the new request waits for the next answer.
    std::vector<AuthWaiter> waiting = std::move(_authMicrophoneCallback);
    _authMicrophoneCallback.clear();
    for (AuthWaiter& w : waiting) w.callback(granted);
}

void MicRecorder::StartRecord(MicStartCallback onMicStart, RecordDataCallback onGetData, ErrorCallback onError) {
    if (_recording) return;
    _onMicStart = std::move(onMicStart);
    _onRecordData = std::move(onGetData);
    switch (_microphonestate.load()) {
        case MicrophoneState::Inactve:
            if (onError) onError();
            DropListener();
            break;
        case MicrophoneState::Active: Begin(); break;
        case MicrophoneState::Unknown:
            // A second StartRecord during the wait replaces the stored callbacks and queues
            // another waiter. If the permission is granted, the first waiter's Begin starts the
            // recording and the second one's returns at once.
            AuthMicrophone([this, onError](bool granted) {
                if (granted) {
                    Begin();
                    return;
                }
                if (onError) onError();
                DropListener();
            });
            break;
    }
}

// Clears the main thread's copies only; a running session holds its own copy of the data listener.
void MicRecorder::DropListener() {
    _onMicStart = nullptr;
    _onRecordData = nullptr;
}

void MicRecorder::Begin() {
    // The permission may have been answered after another start already began a recording.
    if (_recording) return;
    // Clears away workers that have ended since the last start or stop, without waiting for any
    // still running.
    JoinFinishedWorkers(false);
    mixer::System* system = nullptr;
    SoundManager::ERRCHECK(mixer::System::Create(&system));
    if (!system) return;
    if (!CheckEngineVersion(*system)) {
        Discard(system);
        return;
    }
    // The recorder plays nothing: its output is the silent one that Update drives.
    SoundManager::ERRCHECK(system->SetOutput(mixer::OutputType::NoSoundNrt));
    // Asked here, before Init, so each recording gets the source that is current when it begins.
    SoundManager::ERRCHECK(system->SetRecordSource(_recordSource ? _recordSource() : mixer::RecordSource{}));
    SoundManager::ERRCHECK(system->Init(kVirtualChannels));
    SoundManager::Instance().AddSystem(system);

    int drivers = 0;
    SoundManager::ERRCHECK(system->GetRecordNumDrivers(drivers));
    if (drivers <= 0) {
        Debugger::LogError(kNoDevice);
        Discard(system);
        return;
    }
    std::string name;
    name.reserve(512);
    int rate = 0, channels = 0;
    SoundManager::ERRCHECK(system->GetRecordDriverInfo(kDriver, name, rate, channels));
    if (rate <= 0 || channels <= 0) {
        Debugger::LogError(kNoDevice);
        Discard(system);
        return;
    }
    _nativeRate = rate;
    _nativeChannels = channels;

    mixer::CreateSoundInfo info;
    // One second of 16-bit samples in bytes: 44100 Hz mono gives 44100 * 1 * 2 = 88200.
    info.length = static_cast<uint32_t>(rate * channels * 2);
    info.channels = channels;
    info.defaultFrequency = rate;
    info.format = mixer::SoundFormat::Pcm16;
    mixer::Sound* sound = nullptr;
    SoundManager::ERRCHECK(system->CreateSound("", mixer::mode::LoopNormal | mixer::mode::OpenUser, &info, &sound));
    if (!sound) {
        Discard(system);
        return;
    }
    auto session = std::make_shared<Session>();
    session->system = system;
    session->sound = sound;
    session->rate = rate;
    session->channels = channels;
    // Measured in sample frames, the unit of the record position, so that Work can use it directly
    // for wrapping.
    SoundManager::ERRCHECK(sound->GetLength(session->soundLength, mixer::TimeUnit::Pcm));
    session->onRecordData = _onRecordData;

    // The figures are reset and the state is set before onMicStart runs, so the callback already
    // sees a recording in progress with a delay of 0.
    _samplesRecorded = 0;
    _microphoneLatency = 0;
    _recording = true;
    _session = session;
    if (_onMicStart) {
        try {
            _onMicStart(rate, channels);
        } catch (const std::exception& e) {
            Debugger::LogException(e);
        }
    }
    // Launched after onMicStart has returned, so the listener has had the rate and channels before
    // its first data. The thread holds the session by shared pointer and can finish with it after
    // _session is reset.
    _workers.push_back({std::thread([this, session] { Work(session); }), session});
}

void MicRecorder::Work(std::shared_ptr<Session> session) {
    using clock = std::chrono::steady_clock;
    mixer::System* system = session->system;
    // The clock starts with the request: a driver may begin delivering before RecordStart returns.
    const auto start = clock::now();
    SoundManager::ERRCHECK(system->RecordStart(kDriver, session->sound, true));
    const uint32_t frameBytes = static_cast<uint32_t>(session->channels) * 2;
    // The time the buffer takes to come round: 44100 frames at 44100 Hz give 1000 ms.
    const auto bufferTime = std::chrono::milliseconds(1000LL * session->soundLength / static_cast<uint32_t>(session->rate));
    uint32_t lastRecordPos = 0;
    uint32_t samplesRecorded = 0;
    auto lastRead = start;
    for (;;) {
        if (!session->recording) {
            // From here the order matters: recording stops before the sound it writes into is
            // released, and the sound goes before its system is closed and released.
            session->onRecordData = nullptr;
            SoundManager::ERRCHECK(system->RecordStop(kDriver));
            SoundManager::ERRCHECK(session->sound->Release());
            SoundManager::ERRCHECK(system->Close());
            SoundManager::ERRCHECK(system->Release());
            session->finished = true;
            return;
        }
        SoundManager::ERRCHECK(system->Update());
        uint32_t position = 0;
        const mixer::Result r = system->GetRecordPosition(kDriver, position);
        // A disconnected device is left out of the error check, and the loop keeps polling until
        // it is told to stop.
        if (r != mixer::Result::ErrRecordDisconnected) SoundManager::ERRCHECK(r);
        const auto now = clock::now();
        // Both positions are frame offsets in the looping buffer, so a smaller new one means it
        // wrapped. With a length of 44100, going from 44000 to 200 gives 200 - 44000 + 44100 = 300
        // frames; the unsigned underflow in between cancels out.
        uint32_t delta = position - lastRecordPos;
        if (position < lastRecordPos) delta += session->soundLength;
        if (samplesRecorded == 0 && delta != 0) {
            // The delay is the audio that should have arrived by now less what did, in frames. At
            // 48000 Hz, 100 ms after the start, 4800 frames are expected; if 960 have arrived, the
            // latency is 3840 frames, logged as 80 ms.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            const auto expected = static_cast<int64_t>(elapsed * session->rate / 1000);
            const auto latency = static_cast<int>(expected - static_cast<int64_t>(delta));
            _microphoneLatency = latency;
            Debugger::Log("MicrophoneDelay : " + std::to_string(static_cast<int64_t>(latency) * 1000 / session->rate) +
                              "(ms)",
                          true);
        } else if (samplesRecorded != 0 && now - lastRead >= bufferTime) {
            // The buffer came round at least once since the last read: what it held then is gone.
            Debugger::LogWarning("MicRecorder: the listener kept the recording waiting " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRead).count()) +
                                 " ms, longer than its " + std::to_string(bufferTime.count()) +
                                 " ms buffer; recorded data was overwritten");
        }
        // Updated on passes without new data too, so the overrun test measures the gap between
        // polls and not between pieces.
        lastRead = now;
        if (delta != 0 && session->onRecordData) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t len1 = 0, len2 = 0;
            // Offsets and lengths are in bytes here. In the mono example above, offset 88000 and
            // length 600 wrap in an 88200-byte buffer, giving a tail of 200 bytes and then 400
            // from the start.
            const mixer::Result locked =
                session->sound->Lock(lastRecordPos * frameBytes, delta * frameBytes, &p1, &p2, &len1, &len2);
            SoundManager::ERRCHECK(locked);
            if (locked == mixer::Result::Ok) {
                // A worker whose listener stopped its own recording may still be running when the
                // next one starts, and both use tempbuff. The lock is held through the listener
                // call because the listener reads straight from that buffer.
                std::lock_guard<std::mutex> hold(_tempbuffLock);
                for (const auto& [piece, length] : {std::pair{p1, len1}, std::pair{p2, len2}}) {
                    // The second piece is empty when the range does not wrap.
                    if (!piece || length == 0) continue;
                    std::memcpy(tempbuff.data(), piece, length);
                    session->onRecordData(tempbuff.data(), static_cast<int>(length));
                }
                SoundManager::ERRCHECK(session->sound->Unlock(p1, p2, len1, len2));
            }
        }
        // Moves on even if the lock failed, so that stretch is skipped and not offered again.
        lastRecordPos = position;
        samplesRecorded += delta;
        _samplesRecorded = samplesRecorded;
        std::this_thread::sleep_for(kPass);
    }
}

void MicRecorder::StopRecord() {
    if (!_recording) return;
    if (_session) {
        // The system leaves the sound manager before the flag is cleared: once the worker sees the
        // flag it releases the system, and the manager would be left with a dangling pointer.
        SoundManager::Instance().RemoveSystem(_session->system);
        _session->recording = false;
    }
    _session.reset();
    _recording = false;
    DropListener();
    // The worker sees the stop within a pass and releases its system; waiting for it here means
    // no piece is handed over after StopRecord returns and no thread outlives its recording.
    JoinFinishedWorkers(true);
}

void MicRecorder::JoinFinishedWorkers(bool all) {
    for (auto it = _workers.begin(); it != _workers.end();) {
        // A listener that stops the recording from the worker itself cannot wait for it: that
        // worker is joined at the next start or stop instead.
        if (it->thread.get_id() == std::this_thread::get_id()) {
            ++it;
            continue;
        }
        if (all || it->session->finished) {
            // The join must come before the erase, since destroying a joinable std::thread
            // terminates the process.
            it->thread.join();
            it = _workers.erase(it);
        } else {
            ++it;
        }
    }
}

void MicRecorder::OnApplicationPause(bool pause) {
    // Only the remembered permission is dropped: a running recording goes on, and the next start
    // asks again.
    if (pause) _microphonestate = MicrophoneState::Unknown;
}

int MicRecorder::MicrophoneDelay() const {
    const int rate = _nativeRate.load();
    if (rate <= 0) return 0;
    // Turns frames into milliseconds: 3840 * 1000 / 48000 = 80. The product is 64-bit because it
    // would overflow an int above about 2.1 million frames.
    return static_cast<int>(static_cast<int64_t>(_microphoneLatency.load()) * 1000 / rate);
}

}  // namespace Base
