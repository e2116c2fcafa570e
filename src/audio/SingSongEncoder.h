#pragma once
// SingSongEncoder: mixes a karaoke performance into a finished song file. The accompaniment and
// the singer's recorded voice (a file with the "PCM" header, or any audio file) each play at their
// own volume and pitch; the voice also gets reverb and a time offset; the mix goes through the
// AAC or MP3 file output of the native library "aac_converter", chosen by the output path's
// extension, faster than real time on a mixer system of the encoder's own.
//
// Creating it starts the work; a worker thread drives the mixer until the accompaniment ends.
// The song is as long as the accompaniment: a longer voice is cut there (a warning says so).
// Inputs are opened before the output file is made, so an input that is missing or no audio
// leaves nothing behind; the output is written beside its path as "<path>.part" and takes the
// path only once complete, so a failed write (a full disk) leaves no partial song under that
// name (a file that was there before stays as it was). A failure logs an error and leaves IsDone
// false; HasFailed tells it from work in progress.
//
// Voice delay d (ms): d < 0 starts the voice when the accompaniment reaches -d ms; d >= 0 skips
// the voice's first d ms. Reverb: the voice group is sent through a reverb built from the first
// twelve values (the dry voice passes at full level; DryLevel is not used).
//
// Progress, IsDone and HasFailed may be read from any thread; destroying the encoder waits for
// the worker.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/AudioTypes.h"

namespace Base {

class SingSongEncoder {
public:
    enum class OutputKind { None, Aac, Mp3 };
    struct OutputChoice {
        OutputKind kind = OutputKind::None;
        int quality = 0;
    };
    // By the extension in lower case: ".aac" keeps the quality, ".mp3" makes it (100 - quality) / 10
    // (LAME's 0 to 9), anything else is None.
    static OutputChoice ChooseOutput(const std::string& outputPath, int quality);

    SingSongEncoder(const std::string& accompanyPath, float accompanyVolume, float accompanyPitch,
                    const std::string& voicePath, float voiceVolume, const ReverbParams* reverb, float voicePitch,
                    int32_t voiceDelayMs, const std::string& outputPath, int quality, int sampleRate, int channels);
    ~SingSongEncoder();
    SingSongEncoder(const SingSongEncoder&) = delete;
    SingSongEncoder& operator=(const SingSongEncoder&) = delete;

    float Progress() const { return _progress.load(); }
    bool IsDone() const { return _isdone.load(); }
    bool HasFailed() const { return _failed.load(); }

private:
    struct Work;
    void Begin(const std::string& accompanyPath, float accompanyVolume, float accompanyPitch,
               const std::string& voicePath, float voiceVolume, const ReverbParams* reverb, float voicePitch,
               int32_t voiceDelayMs);
    void Run();
    void Fail(const std::string& why);

    std::unique_ptr<Work> _work;
    std::string _outputPath;
    int _quality;
    int _sampleRate;
    int _channels;
    std::atomic<float> _progress{0.0f};
    std::atomic<bool> _isdone{false};
    std::atomic<bool> _failed{false};
    std::thread _worker;
};

}  // namespace Base
