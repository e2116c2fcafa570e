// Recording drivers of a system: which there are (RecordSource.h), their rate and channels, and
// one recording at a time into a user-created sound. The driver's input (a file played in real
// time, or a capture device) writes frames at the record position; a looping sound wraps, a
// one-shot sound ends the recording when it is full.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mixer/MixerCore.h"
#include "platform/mixer/System.h"

namespace mixer {
namespace detail {

void Core::StopRecordingLocked(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<RecordInput> input = std::move(recording.input);
    recording.active = false;
    recording.sound = nullptr;
    ++recording.generation;
    if (!input) return;
    lock.unlock();
    input->Stop();
    input.reset();
    lock.lock();
}

void Core::RecordFramesLocked(uint64_t generation, const float* frames, int channels, size_t count) {
    Recording& rec = recording;
    if (!rec.active || rec.generation != generation || !rec.sound || rec.full || channels < 1) return;
    SoundData& s = *rec.sound;
    const auto frameBytes = static_cast<size_t>(s.FrameBytes());
    for (size_t i = 0; i < count; ++i) {
        if (rec.position >= s.lengthFrames) {
            if (!rec.loop) {
                rec.full = true;
                return;
            }
            rec.position = 0;
        }
        const float* in = frames + i * static_cast<size_t>(channels);
        uint8_t* dst = s.pcm.data() + rec.position * frameBytes;
        for (int c = 0; c < s.channels; ++c) {
            // A mono sound takes the mean of a stereo input; a stereo sound repeats a mono one.
            float v = s.channels == 1 && channels == 2 ? 0.5f * (in[0] + in[1]) : in[std::min(c, channels - 1)];
            v = std::clamp(v, -1.0f, 1.0f);
            if (s.format == SoundFormat::PcmFloat) {
                std::memcpy(dst + c * 4, &v, 4);
            } else {
                const auto pcm = static_cast<int16_t>(std::lrint(v * 32767.0f));
                std::memcpy(dst + c * 2, &pcm, 2);
            }
        }
        // A looping record sound wraps as soon as its last frame is written, so the record
        // position a reader sees stays below the sound's length, as a device's does.
        if (++rec.position >= s.lengthFrames && rec.loop) rec.position = 0;
    }
}

}  // namespace detail

Result System::SetRecordSource(const RecordSource& source) {
    if (source.kind == RecordSource::Kind::File && (!source.file || source.file->channels < 1))
        return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->recording.active) return Result::ErrUnsupported;
    core_->recordSource = source;
    return Result::Ok;
}

Result System::GetRecordNumDrivers(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    switch (core_->recordSource.kind) {
        case RecordSource::Kind::File: count = 1; break;
        case RecordSource::Kind::None: count = 0; break;
        case RecordSource::Kind::Devices: count = detail::CaptureDeviceCount(); break;
    }
    return Result::Ok;
}

Result System::GetRecordDriverInfo(int id, std::string& name, int& sampleRate, int& channels) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    name.clear();
    sampleRate = channels = 0;
    const RecordSource& src = core_->recordSource;
    switch (src.kind) {
        case RecordSource::Kind::File:
            if (id != 0) return Result::ErrRecordNotFound;
            name = src.fileName;
            sampleRate = src.file->frequency;
            channels = src.file->channels;
            return Result::Ok;
        case RecordSource::Kind::None: return Result::ErrRecordNotFound;
        case RecordSource::Kind::Devices:
            return detail::CaptureDeviceInfo(id, name, sampleRate, channels) ? Result::Ok : Result::ErrRecordNotFound;
    }
    return Result::ErrRecordNotFound;
}

Result System::RecordStart(int id, Sound* sound, bool loop) {
    if (!sound) return Result::ErrInvalidParam;
    std::unique_lock<std::mutex> lock(core_->mu);
    if (!core_->initialized) return Result::ErrUninitialized;
    const RecordSource src = core_->recordSource;
    int rate = 0, channels = 0;
    if (src.kind == RecordSource::Kind::None || (src.kind == RecordSource::Kind::File && id != 0))
        return Result::ErrRecordNotFound;
    if (src.kind == RecordSource::Kind::Devices) {
        std::string name;
        lock.unlock();
        const bool found = detail::CaptureDeviceInfo(id, name, rate, channels);
        lock.lock();
        if (!found) return Result::ErrRecordNotFound;
    }
    detail::SoundData& s = *sound->d_;
    if (!(s.mode & mode::OpenUser) || s.state != OpenState::Ready) return Result::ErrInvalidParam;
    if (core_->recording.active) core_->StopRecordingLocked(lock);
    detail::Recording& rec = core_->recording;
    rec.active = true;
    const uint64_t generation = ++rec.generation;
    rec.sound = &s;
    rec.loop = loop;
    rec.position = 0;
    rec.disconnected = false;
    rec.full = false;
    lock.unlock();
    // The input starts without the lock, since its thread takes it to write.
    std::unique_ptr<detail::RecordInput> input = src.kind == RecordSource::Kind::File
                                                     ? detail::MakeFileRecordInput(src)
                                                     : detail::MakeCaptureRecordInput(id, rate, channels);
    const Result started = input ? input->Start(*core_, generation) : Result::ErrRecordNotFound;
    lock.lock();
    const bool stillOurs = rec.active && rec.generation == generation;
    if (started == Result::Ok && stillOurs) {
        rec.input = std::move(input);
        return Result::Ok;
    }
    if (stillOurs) {
        rec.active = false;
        rec.sound = nullptr;
    }
    lock.unlock();
    // Started, but stopped or replaced meanwhile: this input must not outlive the call.
    if (input && started == Result::Ok) input->Stop();
    return started;
}

Result System::GetRecordPosition(int id, uint32_t& position) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    position = 0;
    if (id < 0 || core_->recordSource.kind == RecordSource::Kind::None) return Result::ErrRecordNotFound;
    position = core_->recording.position;
    return core_->recording.disconnected ? Result::ErrRecordDisconnected : Result::Ok;
}

Result System::IsRecording(int id, bool& recording) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    recording = false;
    if (id < 0 || core_->recordSource.kind == RecordSource::Kind::None) return Result::ErrRecordNotFound;
    const detail::Recording& rec = core_->recording;
    recording = rec.active && !rec.disconnected && !rec.full;
    return Result::Ok;
}

Result System::RecordStop(int id) {
    std::unique_lock<std::mutex> lock(core_->mu);
    if (id < 0 || core_->recordSource.kind == RecordSource::Kind::None) return Result::ErrRecordNotFound;
    if (core_->recording.active) core_->StopRecordingLocked(lock);
    return Result::Ok;
}

}  // namespace mixer
