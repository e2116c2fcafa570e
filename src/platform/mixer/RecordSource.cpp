/*
 * Turns a WAV file into a recording source and words the refusal when that fails. The file is
 * decoded whole and checked before the caller's source is touched, so a refused file leaves that
 * source as it was.
 */
#include "platform/mixer/RecordSource.h"

#include <filesystem>

namespace mixer {
namespace {

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
constexpr int kMaxChannels = 2;

}  // namespace

Result RecordSource::FromFile(const std::string& path, uint32_t delayMs, RecordFileEnd end, RecordSource& out) {
    auto data = std::make_shared<WavData>();
    if (const Result r = ReadWav(path, *data); r != Result::Ok) return r;
    if (data->channels < 1 || data->channels > kMaxChannels || data->frequency < kMinRate ||
        data->frequency > kMaxRate)
        return Result::ErrFormat;
    // Less than one whole frame: a stereo file needs at least 2 samples.
    if (data->samples.size() < static_cast<size_t>(data->channels)) return Result::ErrFileBad;
    // Starting from a fresh source clears whatever the caller's held before.
    out = RecordSource{};
    out.kind = Kind::File;
    out.file = std::move(data);
    out.fileName = "file: " + std::filesystem::path(path).filename().string();
    out.delayMs = delayMs;
    out.end = end;
    return Result::Ok;
}

std::string RecordSource::Describe(const std::string& path, Result refusal) {
    switch (refusal) {
        case Result::ErrFileNotFound: return path + ": no such file";
        case Result::ErrFileBad: return path + ": the WAV file is empty, truncated or corrupt";
        case Result::ErrFormat:
            return path + ": a microphone file must be a WAV of 8, 16, 24 or 32-bit PCM or 32-bit float, mono or "
                          "stereo, at 8000 to 192000 Hz";
        // Codes without wording specific to microphone files fall back to the mixer's general
        // text.
        default: return path + ": " + ErrorString(refusal);
    }
}

}  // namespace mixer
