// Recording drivers. The file driver stands in for a microphone: a thread writes the WAV file's
// frames into the record sound at the pace of real time, wrapping in a looping sound, and stops
// (reading as disconnected) when the file is used up.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/mixer/MixerCore.h"
#include "platform/mixer/System.h"

namespace mixer {
namespace detail {

void Core::StopRecordingLocked(std::unique_lock<std::mutex>& lock) {
    recording.stop = true;
    recording.wake.notify_all();
    std::thread t = std::move(recording.thread);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
    recording.active = false;
    recording.sound = nullptr;
}

namespace {

void Feed(Core* core) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    std::unique_lock<std::mutex> lock(core->mu);
    Recording& rec = core->recording;
    const WavData& file = core->recordData;
    const size_t fileFrames = file.samples.size() / static_cast<size_t>(file.channels);
    while (!rec.stop) {
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        const auto due = std::min(fileFrames, static_cast<size_t>(elapsed * file.frequency));
        SoundData& s = *rec.sound;
        const size_t frameBytes = static_cast<size_t>(s.FrameBytes());
        for (; rec.fed < due; ++rec.fed) {
            if (rec.position >= s.lengthFrames) {
                if (!rec.loop) {
                    rec.stop = true;
                    break;
                }
                rec.position = 0;
            }
            uint8_t* dst = s.pcm.data() + rec.position * frameBytes;
            for (int c = 0; c < s.channels; ++c) {
                const float v = file.samples[rec.fed * static_cast<size_t>(file.channels) + static_cast<size_t>(std::min(c, file.channels - 1))];
                if (s.format == SoundFormat::PcmFloat) {
                    std::memcpy(dst + c * 4, &v, 4);
                } else {
                    const auto pcm = static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
                    std::memcpy(dst + c * 2, &pcm, 2);
                }
            }
            ++rec.position;
        }
        if (rec.fed >= fileFrames) {
            rec.disconnected = true;
            break;
        }
        rec.wake.wait_for(lock, std::chrono::milliseconds(5));
    }
}

}  // namespace
}  // namespace detail

Result System::SetRecordFile(const std::string& path) {
    WavData data;
    if (const Result r = ReadWav(path, data); r != Result::Ok) return r;
    if (data.channels < 1 || data.samples.empty()) return Result::ErrFileBad;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->recording.active) return Result::ErrUnsupported;
    core_->recordFile = path;
    core_->recordData = std::move(data);
    return Result::Ok;
}

Result System::GetRecordNumDrivers(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    count = core_->recordFile.empty() ? 0 : 1;
    return Result::Ok;
}

Result System::GetRecordDriverInfo(int id, std::string& name, int& sampleRate, int& channels) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (id != 0 || core_->recordFile.empty()) return Result::ErrRecordNotFound;
    name = "file: " + std::filesystem::path(core_->recordFile).filename().string();
    sampleRate = core_->recordData.frequency;
    channels = core_->recordData.channels;
    return Result::Ok;
}

Result System::RecordStart(int id, Sound* sound, bool loop) {
    if (!sound) return Result::ErrInvalidParam;
    std::unique_lock<std::mutex> lock(core_->mu);
    if (!core_->initialized) return Result::ErrUninitialized;
    if (id != 0 || core_->recordFile.empty()) return Result::ErrRecordNotFound;
    detail::SoundData& s = *sound->d_;
    if (!(s.mode & mode::OpenUser) || s.state != OpenState::Ready) return Result::ErrInvalidParam;
    if (core_->recording.active) core_->StopRecordingLocked(lock);
    detail::Recording& rec = core_->recording;
    rec.active = true;
    rec.sound = &s;
    rec.loop = loop;
    rec.position = 0;
    rec.fed = 0;
    rec.disconnected = false;
    rec.stop = false;
    rec.thread = std::thread(detail::Feed, core_.get());
    return Result::Ok;
}

Result System::GetRecordPosition(int id, uint32_t& position) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    position = 0;
    if (id != 0 || core_->recordFile.empty()) return Result::ErrRecordNotFound;
    position = core_->recording.position;
    return core_->recording.disconnected ? Result::ErrRecordDisconnected : Result::Ok;
}

Result System::IsRecording(int id, bool& recording) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    recording = false;
    if (id != 0 || core_->recordFile.empty()) return Result::ErrRecordNotFound;
    recording = core_->recording.active && !core_->recording.stop && !core_->recording.disconnected;
    return Result::Ok;
}

Result System::RecordStop(int id) {
    std::unique_lock<std::mutex> lock(core_->mu);
    if (id != 0 || core_->recordFile.empty()) return Result::ErrRecordNotFound;
    if (core_->recording.active) core_->StopRecordingLocked(lock);
    return Result::Ok;
}

}  // namespace mixer
