/*
 * Captures microphone audio on a worker thread and streams it into a VoiceMessageWriter. Start
 * builds a Session on the owner's thread and then leaves its mixer, buffer and writer to the
 * worker. While the worker runs, the two sides meet only in the atomics request, ended and level_,
 * and in the done_ queue under doneMu_. Work releases the microphone, closes the file, queues the
 * completion and sets ended last. End joins the worker before it destroys the Session, and Poll
 * runs the queued completions.
 */
#include "platform/voice/messages/VoiceMessageRecorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace voice::messages {
namespace {

constexpr int kDriver = 0;
constexpr auto kPass = std::chrono::milliseconds(10);
constexpr double kLevelFloorDb = -60.0;

// Written by the owner in End and read by the worker once per pass.
enum Request : int { kRun = 0, kStopRequested = 1, kCancelRequested = 2 };

// The sound goes before the system that created it. A null system means there is nothing to
// release.
void ReleaseSystem(mixer::System* system, mixer::Sound* sound) {
    if (!system) return;
    if (sound) sound->Release();
    system->Close();
    system->Release();
}

// 0..100, linear in dB between kLevelFloorDb and full scale.
int LevelOf(const int16_t* samples, size_t count) {
    // An empty window would otherwise divide by zero below.
    if (count == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // Digital silence has no logarithm, so it returns before log10.
    if (rms <= 0) return 0;
    const double db = 20.0 * std::log10(rms);
    // An rms of 0.1 is -20 dB, which gives (-20 + 60) / 60 = 0.667 and a level of 67. The clamp
    // turns anything under -60 dB into 0.
    return static_cast<int>(std::lround(std::clamp((db - kLevelFloorDb) / -kLevelFloorDb, 0.0, 1.0) * 100.0));
}

}  // namespace

// Holds what belongs to one recording. It must outlive its worker, which works on it by reference.
struct VoiceMessageRecorder::Session {
    mixer::System* system = nullptr;
    mixer::Sound* sound = nullptr;  // the looping record buffer
    uint32_t bufferFrames = 0;
    int rate = 0;
    int channels = 0;
    std::unique_ptr<VoiceMessageWriter> writer;
    Completion done;
    std::atomic<int> request{kRun};
    std::atomic<bool> ended{false};
    std::thread worker;
};

VoiceMessageRecorder::VoiceMessageRecorder(RecorderOptions options) : options_(std::move(options)) {}

// Completions still waiting in done_ are dropped uncalled.
VoiceMessageRecorder::~VoiceMessageRecorder() { End(false); }

// Only Start reads options_, so a change made during a recording leaves that recording as it is.
void VoiceMessageRecorder::SetOptions(RecorderOptions options) { options_ = std::move(options); }

// session_ can still be set after the worker has ended, until Poll or the next Start clears it, so
// both conditions are needed.
bool VoiceMessageRecorder::IsRecording() const { return session_ && !session_->ended.load(); }

int VoiceMessageRecorder::MicLevel() const { return IsRecording() ? level_.load() : 0; }

sys::Result<> VoiceMessageRecorder::Start(const std::string& path, Completion done) {
    if (IsRecording()) return sys::Fail(path + ": a voice message is already being recorded");
    // The old completion stays in done_ for the next Poll, even though a new recording starts
    // first.
    End(true);  // a recording that ended by itself: its worker is done, join it
    auto session = std::make_unique<Session>();
    session->done = std::move(done);
    mixer::System* system = nullptr;
    if (mixer::System::Create(&system) != mixer::Result::Ok || !system)
        return sys::Fail("cannot open the microphone: no mixer system");
    session->system = system;
    // Releases whatever has been opened so far. It refers to the local session, so it may be used
    // only before session is moved into session_.
    auto fail = [&session](std::string why) -> sys::Result<> {
        ReleaseSystem(session->system, session->sound);
        return sys::Fail(std::move(why));
    };
    // The recording plays nothing: its output is the silent one that Update drives.
    mixer::Result r = system->SetOutput(mixer::OutputType::NoSoundNrt);
    if (r == mixer::Result::Ok) r = system->SetRecordSource(options_.source);
    if (r == mixer::Result::Ok) r = system->Init(1);
    if (r != mixer::Result::Ok) return fail(std::string("cannot open the microphone: ") + mixer::ErrorString(r));
    int drivers = 0;
    std::string name;
    if (system->GetRecordNumDrivers(drivers) != mixer::Result::Ok || drivers <= 0 ||
        system->GetRecordDriverInfo(kDriver, name, session->rate, session->channels) != mixer::Result::Ok ||
        session->rate <= 0 || session->channels <= 0)
        return fail("cannot record a voice message: no microphone");

    mixer::CreateSoundInfo info;
    // The length is in bytes for one second of 16-bit samples: 48000 Hz mono gives 96000.
    info.length = static_cast<uint32_t>(session->rate * session->channels * 2);
    info.channels = session->channels;
    info.defaultFrequency = session->rate;
    info.format = mixer::SoundFormat::Pcm16;
    r = system->CreateSound("", mixer::mode::LoopNormal | mixer::mode::OpenUser, &info, &session->sound);
    // The wrap-around arithmetic in Work relies on the length the mixer reports, not on the one
    // asked for.
    if (r == mixer::Result::Ok) r = session->sound->GetLength(session->bufferFrames, mixer::TimeUnit::Pcm);
    if (r != mixer::Result::Ok) return fail(std::string("cannot open the microphone: ") + mixer::ErrorString(r));

    auto writer = VoiceMessageWriter::Create(path, session->rate, session->channels, options_.writer);
    if (!writer) return fail(writer.message());
    session->writer = std::move(writer.value());
    r = system->RecordStart(kDriver, session->sound, true);
    if (r != mixer::Result::Ok) {
        session->writer->Abandon();
        return fail(std::string("cannot start the microphone: ") + mixer::ErrorString(r));
    }
    level_ = 0;
    // Moving the unique_ptr does not move the Session itself, so this reference stays valid for
    // the worker.
    Session& s = *session;
    session_ = std::move(session);
    s.worker = std::thread([this, &s] { Work(s); });
    return {};
}

void VoiceMessageRecorder::Work(Session& s) {
    const uint32_t frameBytes = static_cast<uint32_t>(s.channels) * 2;
    // 20 ms of interleaved samples: 48000 / 50 = 960 frames, or 1920 samples in stereo.
    const size_t levelSamples = static_cast<size_t>(s.rate / 50) * static_cast<size_t>(s.channels);
    std::vector<int16_t> pcm;
    uint32_t lastPosition = 0;
    int code = kRecordOk;
    bool keep = true;
    for (;;) {
        // Read once, at the top of the pass. A stop seen here still lets this pass collect the
        // frames recorded so far, while a cancel leaves at once.
        const int request = s.request.load();
        if (request == kCancelRequested) {
            keep = false;
            break;
        }
        s.system->Update();
        uint32_t position = 0;
        const mixer::Result r = s.system->GetRecordPosition(kDriver, position);
        // ErrRecordDisconnected: the driver has no more data (unplugged).
        if (r != mixer::Result::Ok) {
            code = kRecordMicrophoneLost;
            break;
        }
        // When the record position has wrapped, the buffer length is added. With 48000 frames,
        // going from 47500 to 300 gives 300 + 48000 - 47500 = 800 new frames.
        uint32_t delta = position >= lastPosition ? position - lastPosition : position + s.bufferFrames - lastPosition;
        if (delta != 0) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t len1 = 0, len2 = 0;
            // Offsets and lengths are in bytes. A range that crosses the buffer's end comes back
            // as two pieces, which are joined in pcm so the writer sees continuous audio.
            if (s.sound->Lock(lastPosition * frameBytes, delta * frameBytes, &p1, &p2, &len1, &len2) != mixer::Result::Ok) {
                code = kRecordMicrophoneLost;
                break;
            }
            pcm.resize((len1 + len2) / 2);
            if (len1) std::memcpy(pcm.data(), p1, len1);
            if (len2) std::memcpy(reinterpret_cast<uint8_t*>(pcm.data()) + len1, p2, len2);
            s.sound->Unlock(p1, p2, len1, len2);
            lastPosition = position;
            const size_t frames = pcm.size() / static_cast<size_t>(s.channels);
            auto taken = s.writer->Write(pcm.data(), frames);
            if (!taken) {
                code = kRecordWriteFailed;
                break;
            }
            // Near the length limit the writer may take fewer frames than offered, and the level
            // is measured on the last of those it took.
            const size_t used = *taken * static_cast<size_t>(s.channels);
            const size_t window = std::min(levelSamples, used);
            level_ = LevelOf(pcm.data() + used - window, window);
        }
        // Checked after the write, so the last frames are in the message before the loop ends.
        if (s.writer->Full() || request == kStopRequested) break;
        std::this_thread::sleep_for(kPass);
    }
    // The microphone is given back before the file is finished.
    s.system->RecordStop(kDriver);
    ReleaseSystem(s.system, s.sound);
    s.system = nullptr;
    s.sound = nullptr;
    std::string path;
    if (keep && code == kRecordOk) {
        if (s.writer->Finish())
            path = s.writer->path();
        else
            code = kRecordWriteFailed;
    }
    // path is set only after a successful Finish, so cancelled, interrupted and failed recordings
    // all end up here.
    if (path.empty()) s.writer->Abandon();
    level_ = 0;
    if (keep && s.done) {
        std::lock_guard<std::mutex> lock(doneMu_);
        done_.push_back([done = std::move(s.done), code, path] { done(code, path); });
    }
    // Must come last: once the owner sees ended, the completion is already queued and level_ is
    // reset.
    s.ended = true;
}

// Blocks until the worker has finished its pass and closed or dropped the file. The join must come
// before the reset, because the worker still uses the Session until it returns.
void VoiceMessageRecorder::End(bool keep) {
    if (!session_) return;
    if (!session_->ended) session_->request = keep ? kStopRequested : kCancelRequested;
    if (session_->worker.joinable()) session_->worker.join();
    session_.reset();
}

void VoiceMessageRecorder::Stop() {
    if (IsRecording()) End(true);
}

void VoiceMessageRecorder::Cancel() {
    if (IsRecording()) End(false);
}

void VoiceMessageRecorder::Poll() {
    // Clears the finished session first, so a completion called below can start a new recording.
    if (session_ && session_->ended) End(true);
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(doneMu_);
        // The queue is emptied under the lock but called outside it. A completion that stops a new
        // recording waits for a worker that needs doneMu_ to queue its own result, and holding the
        // lock here would deadlock.
        ready.swap(done_);
    }
    for (auto& call : ready) call();
}

}  // namespace voice::messages
