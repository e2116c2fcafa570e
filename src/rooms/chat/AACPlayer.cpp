/*
 * Plays decoded frames through a ring-shaped sound whose played part is continually silenced. A
 * subclass passes each frame to DecodeFrameBufferLocked, which makes the decoder and sound when
 * needed, then to WriteFrameLocked, and calls PlaySoundLocked once enough has arrived. From then
 * on the clearing thread follows the channel and advances _playedsize and _lastpos together.
 * Methods ending in Locked need _lock held by the caller; the mutex is not recursive, so they must
 * not call the public methods that take it.
 */
#include "rooms/chat/AACPlayer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace {

// True means the call failed, as the early returns on Check(...) show.
bool Check(mixer::Result result) { return Base::SoundManager::ERRCHECK(result); }

constexpr uint32_t kBytesPerSample = 2;

}  // namespace

AACPlayer::AACPlayer(mixer::System* system, mixer::ChannelGroup* group) : _system(system), _group(group) {}

// Virtual calls no longer reach a subclass here, so a subclass that needs its OnStopLocked must
// call Stop() in its own destructor.
AACPlayer::~AACPlayer() { Stop(); }

void AACPlayer::Play() {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_playFinish) return;
    _startPlay = false;
    _playFinish = false;
    // The next frame starts a new decoder and sound.
    if (_decodeHandle.IsWorking()) _decodeHandle.Stop();
    _handleWorking = false;
    // Runs last, so the subclass can set its starting position over the reset state.
    OnPlayLocked();
}

void AACPlayer::Stop() {
    std::thread clearing;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_playFinish) return;
        _startPlay = false;
        _playFinish = true;
        OnStopLocked();
        _decodeHandle.Stop();
        // Set under the lock, so the clearing thread cannot miss it between testing its condition
        // and going to sleep.
        _clearStop = true;
        // Moved out so that the join happens without the lock. ClearLoop must take the lock again
        // to see _clearStop, so joining while holding it would deadlock.
        clearing = std::move(_clearThread);
    }
    _clearWake.notify_all();
    if (clearing.joinable()) clearing.join();
    std::lock_guard<std::mutex> guard(_lock);
    _clearStop = false;
    // The channel and sound are given up only after the join, because a clearing pass uses both.
    if (_channel.HasHandle()) {
        const mixer::Result result = _channel.Stop();
        // A channel that has ended or been stolen has nothing left to stop, so these two results
        // are not reported.
        if (result != mixer::Result::ErrInvalidHandle && result != mixer::Result::ErrChannelStolen) Check(result);
    }
    _channel = mixer::Channel{};
    if (_sound) Check(_sound->Release());
    _sound = nullptr;
    _handleWorking = false;
}

void AACPlayer::Pause(bool pause) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_canpause && _channel.HasHandle()) Check(_channel.SetPaused(pause));
}

void AACPlayer::OnPauseEnd(float seconds) {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_startPlay || !_jumpApplicationPause) return;
    const double position = std::floor(static_cast<double>(_frequency) * seconds);
    // Converting a double outside the uint32_t range is undefined, so such positions, NaN
    // included, leave playback where it is.
    if (!std::isfinite(position) || position < 0 || position > 4294967295.0) return;
    const auto p = static_cast<uint32_t>(position);
    _playedsize = p;
    // At 44100 Hz, 10 seconds gives position 441000, which is 47784 in the sound (441000 - 3 x
    // 131072).
    _lastpos = p % kSoundFrames;
    // Slots still holding frames from before the jump would sound as if they were the new time's:
    // every slot outside the 128 frames from the new position plays silence instead.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (!_slotFilled[slot]) continue;
        // The subtraction wraps and is then read as signed, so it stays right across the 32-bit
        // wrap. With the new position 441000, a slot from 440320 is 680 behind and still has a
        // tail to play, so it stays; one from 439296 is 1704 behind and is silenced.
        const auto ahead = static_cast<int32_t>(_slotStart[slot] - _playedsize);
        if (ahead > -static_cast<int32_t>(kFrameSamples) && ahead < static_cast<int32_t>(kSoundFrames)) continue;
        ZeroLocked(slot * kFrameSamples, kFrameSamples);
        _slotFilled[slot] = false;
    }
    Check(_channel.SetPosition(_lastpos, mixer::TimeUnit::Pcm));
}

float AACPlayer::Time() const {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_startPlay || _frequency <= 0) return 0.0f;
    // Divided in double, since a float cannot hold large sample counts exactly.
    return static_cast<float>(static_cast<double>(_playedsize) / _frequency);
}

bool AACPlayer::isPlaying() const {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_startPlay) return false;
    bool playing = false;
    const mixer::Result result = _channel.IsPlaying(playing);
    if (result == mixer::Result::ErrChannelStolen || result == mixer::Result::ErrInvalidHandle) return false;
    if (Check(result)) return false;
    return playing;
}

int AACPlayer::Frequency() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _frequency;
}

int AACPlayer::Channels() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _channels;
}

bool AACPlayer::HasStarted() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _startPlay;
}

bool AACPlayer::IsStopped() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _playFinish;
}

uint32_t AACPlayer::PlayedSize() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _playedsize;
}

uint32_t AACPlayer::LastPosition() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lastpos;
}

uint32_t AACPlayer::ChannelPosition() const {
    std::lock_guard<std::mutex> guard(_lock);
    uint32_t position = 0;
    if (_channel.HasHandle() && _channel.GetPosition(position, mixer::TimeUnit::Pcm) != mixer::Result::Ok) position = 0;
    return position;
}

const uint8_t* AACPlayer::DecodeFrameBufferLocked(const uint8_t* frame, int size) {
    // The first frame both sets up the decoder and is decoded below. If setup fails,
    // _handleWorking stays false and the next frame tries again.
    if (!_handleWorking) {
        _decodeHandle.Start(frame, size);
        if (!_decodeHandle.IsWorking()) return nullptr;
        _frequency = _decodeHandle.SampleRate();
        _channels = _decodeHandle.Channel();
        Debugger::Log("AACPlayer  _frequency : " + std::to_string(_frequency), false);
        if (_frequency <= 0 || _channels < 1 || _channels > 2 || !MakeSoundLocked()) {
            Debugger::LogError("AACPlayer: no sound for a stream of " + std::to_string(_channels) + " channels at " +
                               std::to_string(_frequency) + " Hz");
            _decodeHandle.Stop();
            return nullptr;
        }
        _handleWorking = true;
    }
    int outsize = 0;
    const uint8_t* pcm = _decodeHandle.DecodeFrameBuffer(frame, size, outsize);
    if (!pcm || outsize <= 0) return nullptr;
    // Stereo: 4096 bytes / 2 / 2 channels = 1024. Any other count would not fit the slot layout.
    const int samples = outsize / static_cast<int>(kBytesPerSample) / _channels;
    if (samples != static_cast<int>(kFrameSamples)) {
        Debugger::LogError("pcm size is not 1024, size : " + std::to_string(samples));
        return nullptr;
    }
    return pcm;
}

bool AACPlayer::MakeSoundLocked() {
    if (!_system) return false;
    if (_sound) {
        Check(_sound->Release());
        _sound = nullptr;
    }
    mixer::CreateSoundInfo info;
    // In bytes: a stereo ring takes 2 x 131072 x 2 = 524288.
    info.length = static_cast<uint32_t>(_channels) * kSoundFrames * kBytesPerSample;
    info.channels = _channels;
    info.defaultFrequency = _frequency;
    info.format = mixer::SoundFormat::Pcm16;
    // A user-created sound starts silent.
    Check(_system->CreateSound("", mixer::mode::LoopNormal | mixer::mode::OpenUser, &info, &_sound));
    // The marks describe the previous sound's contents and would make empty slots count as filled.
    for (bool& filled : _slotFilled) filled = false;
    _playedFrames = 0;
    _silentFrames = 0;
    return _sound != nullptr;
}

void AACPlayer::WriteFrameLocked(int32_t frameNumber, const uint8_t* pcm, uint32_t skip) {
    if (!_sound || skip >= kFrameSamples) return;
    // Frame 130 starts at 133120, which is 2048 in the ring, so slot 2. With skip 200 in stereo,
    // the write begins at byte (2048 + 200) x 4 = 8992 and covers 824 x 4 = 3296 bytes, ending
    // with the slot. Since the ring length divides 2^32, wrapping of start does not disturb the
    // slot order.
    const uint32_t start = static_cast<uint32_t>(frameNumber) * kFrameSamples;
    const uint32_t slot = (start % kSoundFrames) / kFrameSamples;
    const uint32_t frameBytes = kBytesPerSample * static_cast<uint32_t>(_channels);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0;
    uint32_t l2 = 0;
    const uint32_t offset = (start % kSoundFrames + skip) * frameBytes;
    const uint32_t length = (kFrameSamples - skip) * frameBytes;
    // Leaving before the marks are set keeps an unwritten slot from counting as filled.
    if (Check(_sound->Lock(offset, length, &p1, &p2, &l1, &l2))) return;
    const uint8_t* from = pcm + skip * frameBytes;
    if (p1) std::memcpy(p1, from, l1);
    if (p2) std::memcpy(p2, from + l1, l2);
    Check(_sound->Unlock(p1, p2, l1, l2));
    _slotStart[slot] = start;
    _slotFilled[slot] = true;
}

void AACPlayer::ZeroLocked(uint32_t soundFrame, uint32_t frames) {
    if (!_sound || frames == 0) return;
    const uint32_t frameBytes = kBytesPerSample * static_cast<uint32_t>(_channels);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0;
    uint32_t l2 = 0;
    // A pass that wraps asks for a range crossing the end of the sound, so both parts the lock
    // returns are zeroed.
    if (Check(_sound->Lock((soundFrame % kSoundFrames) * frameBytes, frames * frameBytes, &p1, &p2, &l1, &l2))) return;
    if (p1) std::memset(p1, 0, l1);
    if (p2) std::memset(p2, 0, l2);
    Check(_sound->Unlock(p1, p2, l1, l2));
}

void AACPlayer::PlaySoundLocked() {
    // Callers may repeat this for each frame; once started it does nothing. Assigning over a
    // joinable std::thread would terminate the process, hence the last test.
    if (_startPlay || !_sound || !_system || _clearThread.joinable()) return;
    // Started paused and moved first, so the channel never sounds the start of the ring.
    Check(_system->PlaySound(_sound, _group, true, &_channel));
    const uint32_t position = _playedsize % kSoundFrames;
    Check(_channel.SetPosition(position, mixer::TimeUnit::Pcm));
    Check(_channel.SetPaused(false));
    // Must equal the channel's starting position, or the first pass would measure a false
    // distance.
    _lastpos = position;
    _startPlay = true;
    _clearStop = false;
    // The new thread blocks on _lock until the caller lets go, so it sees the finished start.
    _clearThread = std::thread([this] { ClearLoop(); });
}

void AACPlayer::ClearLoop() {
    std::unique_lock<std::mutex> guard(_lock);
    while (!_clearStop) {
        ClearPassLocked();
        // Waiting releases the lock, which lets frames be written between passes; Stop's
        // notification ends the wait early.
        _clearWake.wait_for(guard, std::chrono::milliseconds(kClearPassMs), [this] { return _clearStop; });
    }
}

void AACPlayer::ClearPassLocked() {
    uint32_t position = 0;
    if (_channel.GetPosition(position, mixer::TimeUnit::Pcm) != mixer::Result::Ok) return;
    position %= kSoundFrames;
    // Going from 130000 to 500 means 500 + 131072 - 130000 = 1572 frames played. Distance is known
    // only within one ring, so passes must come more often than the ring lasts, about 2.7 seconds
    // at 48000 Hz.
    const uint32_t played = position >= _lastpos ? position - _lastpos : position + kSoundFrames - _lastpos;
    if (played != 0) {
        ZeroLocked(_lastpos, played);
        // Needs _playedsize from before the advance, as the start of the passed range.
        CountPassedFramesLocked(_playedsize, played);
        _playedsize += played;
    }
    _lastpos = position;
}

void AACPlayer::CountPassedFramesLocked(uint32_t from, uint32_t played) {
    // Every frame end in (from, from + played]: that frame's slot has been played whole.
    uint32_t end = (from / kFrameSamples + 1) * kFrameSamples;
    // From 1000 with 1572 played, the ends 1024 and 2048 are passed (24 and 1048), while 3072
    // (2072) is not, so two frames count.
    for (uint32_t passed = end - from; passed <= played; passed += kFrameSamples, end += kFrameSamples) {
        const uint32_t start = end - kFrameSamples;
        const uint32_t slot = (start % kSoundFrames) / kFrameSamples;
        ++_playedFrames;
        // A slot can hold a frame from another lap of the ring, so its start must match too.
        if (!_slotFilled[slot] || _slotStart[slot] != start) ++_silentFrames;
        _slotFilled[slot] = false;
    }
}

uint64_t AACPlayer::PlayedFrames() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _playedFrames;
}

uint64_t AACPlayer::SilentFrames() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _silentFrames;
}
