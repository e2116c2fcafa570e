/*
 * Mixes an accompaniment and a voice recording into an AAC or MP3 file on a private mixer system.
 * The constructor runs Begin on the caller's thread, which opens the inputs, sets up the output,
 * the two channels and their effects, and starts the worker as its last step; Run then mixes block
 * by block and closes the file. Both report errors through Fail, which releases the mixer system,
 * so a failed setup never reaches Run. Work is used by one thread at a time, and other threads see
 * only the atomics for progress, completion and failure.
 */
#include "audio/SingSongEncoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <vector>

#include "audio/AacConverterLibrary.h"
#include "audio/EngineVersion.h"
#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace Base {
namespace {

constexpr int kVirtualChannels = 32;
constexpr uint32_t kPcmCodecPriority = 0;
constexpr uint32_t kBlockFrames = 1024;
constexpr float kFullLevel = 0.0f;  // dB: the dry voice passes unchanged beside the reverb's wet signal

// Turns ERRCHECK's true-on-error into true-on-success. Where a caller drops the result, the error
// is checked but does not stop the song.
bool Ok(mixer::Result result) { return !SoundManager::ERRCHECK(result); }

std::string Why(mixer::Result result) { return mixer::ErrorString(result); }

}  // namespace

struct SingSongEncoder::Work {
    mixer::System* system = nullptr;
    mixer::ChannelGroup* voiceGroup = nullptr;
    mixer::Dsp* acccompanyPitchDsp = nullptr;
    mixer::Dsp* pitchDsp = nullptr;
    mixer::Sound* accompanySound = nullptr;
    mixer::Sound* voiceSound = nullptr;
    mixer::Channel accompanyChannel;
    mixer::Channel voiceChannel;
    std::optional<uint32_t> voiceStartMs;  // a negative delay: when the paused voice starts
    AacOutputInfo info{};
    bool outputMade = false;               // a file of ours that holds no whole song may be at the path
};

SingSongEncoder::OutputChoice SingSongEncoder::ChooseOutput(const std::string& outputPath, int quality) {
    std::string ext = std::filesystem::path(outputPath).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".aac") return {OutputKind::Aac, quality};
    // Integer division: quality 75 gives 25 / 10 = 2 and 100 gives 0, so a higher input means a
    // lower number.
    if (ext == ".mp3") return {OutputKind::Mp3, (100 - quality) / 10};
    return {};
}

SingSongEncoder::SingSongEncoder(const std::string& accompanyPath, float accompanyVolume, float accompanyPitch,
                                 const std::string& voicePath, float voiceVolume, const ReverbParams* reverb,
                                 float voicePitch, int32_t voiceDelayMs, const std::string& outputPath, int quality,
                                 int sampleRate, int channels)
    : _work(std::make_unique<Work>()), _outputPath(outputPath), _quality(quality), _sampleRate(sampleRate),
      _channels(channels) {
    Begin(accompanyPath, accompanyVolume, accompanyPitch, voicePath, voiceVolume, reverb, voicePitch, voiceDelayMs);
}

SingSongEncoder::~SingSongEncoder() {
    // There is no cancel: this waits until Run has finished the mix or failed. After a failure in
    // Begin there is no thread to join.
    if (_worker.joinable()) _worker.join();
}

// Runs on the constructing thread from Begin and on the worker from Run. The system goes first,
// because releasing it can still put the output file in place, and only then can the removal catch
// it. _failed is set last, so whoever sees it finds the cleanup done. An empty reason adds no log
// line.
void SingSongEncoder::Fail(const std::string& why) {
    Work& w = *_work;
    if (w.system) {
        w.system->Release();
        w.system = nullptr;
    }
    // An output made before the failure holds no song: it does not stay under the song's name.
    std::error_code ec;
    if (w.outputMade) std::filesystem::remove(_outputPath, ec);
    if (!why.empty()) Debugger::LogError("SingSongEncoder: " + why);
    _failed = true;
}

void SingSongEncoder::Begin(const std::string& accompanyPath, float accompanyVolume, float accompanyPitch,
                            const std::string& voicePath, float voiceVolume, const ReverbParams* reverb,
                            float voicePitch, int32_t voiceDelayMs) {
    Work& w = *_work;
    if (!Ok(mixer::System::Create(&w.system)) || !w.system) return Fail("no mixer system");
    if (!CheckEngineVersion(*w.system)) return Fail("");
    const AacConverterLibrary::Calls* plugins = nullptr;
    try {
        plugins = &AacConverterLibrary::Functions();
    } catch (const std::exception& e) {
        Debugger::LogException(e);
        return Fail("");
    }
    Ok(w.system->RegisterCodec(plugins->PcmCodec(), nullptr, kPcmCodecPriority));
    const OutputChoice choice = ChooseOutput(_outputPath, _quality);
    if (choice.kind == OutputKind::None) {
        Debugger::LogError("Output file type is error!");
        return Fail("");
    }
    uint32_t output = 0;
    if (!Ok(w.system->RegisterOutput(choice.kind == OutputKind::Aac ? plugins->AacOutput() : plugins->Mp3Output(), &output)) ||
        !Ok(w.system->SetOutputPlugin(output)))
        return Fail("no output for " + _outputPath);
    if (const mixer::Result r = w.system->SetSoftwareFormat(_sampleRate); !Ok(r))
        return Fail("sample rate " + std::to_string(_sampleRate) + ": " + Why(r));
    Ok(w.system->SetUpdateFrames(kBlockFrames));

    // The inputs first: a missing or broken one stops the work before an output file exists.
    const mixer::Mode mode = mixer::mode::CreateSample | mixer::mode::LoopOff | mixer::mode::AccurateTime;
    // LoopOff lets the accompaniment come to an end, and its length, which AccurateTime is there
    // to make exact, decides where Run stops the song.
    if (const mixer::Result r = w.system->CreateSound(accompanyPath, mode, nullptr, &w.accompanySound); r != mixer::Result::Ok)
        return Fail("the accompaniment " + accompanyPath + " cannot be opened: " + Why(r));
    if (const mixer::Result r = w.system->CreateSound(voicePath, mode, nullptr, &w.voiceSound); r != mixer::Result::Ok)
        return Fail("the voice " + voicePath + " cannot be opened: " + Why(r));
    uint32_t accompanyMs = 0, voiceMs = 0;
    Ok(w.accompanySound->GetLength(accompanyMs, mixer::TimeUnit::Ms));
    Ok(w.voiceSound->GetLength(voiceMs, mixer::TimeUnit::Ms));
    // Signed 64-bit, because subtracting a negative delay moves the end later: a 200000 ms voice
    // with delay -1500 ends at 201500 ms, with delay 1500 at 198500 ms.
    const int64_t voiceEndMs = static_cast<int64_t>(voiceMs) - voiceDelayMs;
    if (voiceEndMs > accompanyMs)
        Debugger::LogWarning("SingSongEncoder: the voice ends at " + std::to_string(voiceEndMs) +
                             " ms, after the accompaniment (" + std::to_string(accompanyMs) + " ms); it is cut there");

    // Kept in Work rather than on the stack because the mixer gets its address; the path pointer
    // stays good since _outputPath is not changed after construction. The quality is the converted
    // one from ChooseOutput.
    w.info = AacOutputInfo{_sampleRate, _channels, choice.quality, _outputPath.c_str()};
    if (const mixer::Result r = w.system->Init(kVirtualChannels, &w.info); r != mixer::Result::Ok)
        return Fail(_outputPath + " cannot be written: " + Why(r));
    w.outputMade = true;  // from here a release puts an output file in place
    if (!Ok(w.system->CreateChannelGroup("voice", &w.voiceGroup))) return Fail("no channel group");

    // The accompaniment on the master group, the voice on "voice"; both start paused until set up.
    if (!Ok(w.system->PlaySound(w.accompanySound, nullptr, true, &w.accompanyChannel)) ||
        !Ok(w.system->PlaySound(w.voiceSound, w.voiceGroup, true, &w.voiceChannel)))
        return Fail("the inputs cannot be played");
    Ok(w.accompanyChannel.SetVolume(accompanyVolume));
    // A ratio within 0.001 of 1 gets no effect: 1.0005 plays as it is, 1.06 is shifted. If the
    // effect cannot be made, the song goes on at its own pitch.
    if (std::fabs(accompanyPitch - 1.0f) >= 0.001f && Ok(w.system->CreateDspByType(mixer::DspType::PitchShift, &w.acccompanyPitchDsp))) {
        Ok(w.acccompanyPitchDsp->SetParameterFloat(mixer::kPitchShiftRatio, accompanyPitch));
        Ok(w.accompanyChannel.AddDsp(0, w.acccompanyPitchDsp));
    }
    Ok(w.voiceChannel.SetVolume(voiceVolume));
    // Ratios under 0.5, such as 0, mean no shift; a ratio of 1 does get the effect here.
    if (voicePitch >= 0.5f && Ok(w.system->CreateDspByType(mixer::DspType::PitchShift, &w.pitchDsp))) {
        Ok(w.pitchDsp->SetParameterFloat(mixer::kPitchShiftRatio, voicePitch));
        Ok(w.voiceChannel.AddDsp(0, w.pitchDsp));
    }
    if (reverb) {
        mixer::Dsp* reverbDsp = nullptr;
        if (Ok(w.system->CreateDspByType(mixer::DspType::Reverb, &reverbDsp))) {
            const auto values = reverb->Values();
            for (int i = 0; i < mixer::kReverbDryLevel; ++i) Ok(reverbDsp->SetParameterFloat(i, values[static_cast<size_t>(i)]));
            Ok(reverbDsp->SetParameterFloat(mixer::kReverbDryLevel, kFullLevel));
            // On the voice group, so the accompaniment on the master group stays dry.
            Ok(w.voiceGroup->AddDsp(mixer::ChannelGroup::kHead, reverbDsp));
        }
    }
    if (voiceDelayMs < 0) {
        // The voice stays paused until Run reaches this time. Widening before the negation matters
        // for the lowest int32_t, whose positive counterpart does not fit.
        w.voiceStartMs = static_cast<uint32_t>(-static_cast<int64_t>(voiceDelayMs));
    } else {
        if (voiceDelayMs > 0) Ok(w.voiceChannel.SetPosition(static_cast<uint32_t>(voiceDelayMs), mixer::TimeUnit::Ms));
        Ok(w.voiceChannel.SetPaused(false));
    }
    Ok(w.accompanyChannel.SetPaused(false));
    // Last, since from here on the worker uses Work; both channels must be fully set up before the
    // first block is mixed.
    _worker = std::thread([this] { Run(); });
}

void SingSongEncoder::Run() {
    Work& w = *_work;
    uint32_t length = 0;
    Ok(w.accompanySound->GetLength(length, mixer::TimeUnit::Pcm));
    float accompanyRate = 0;
    Ok(w.accompanySound->GetDefaults(accompanyRate));
    // A bound that only a fault reaches: the accompaniment's length in output frames, and a minute.
    const double limit = (static_cast<double>(length) / std::max(accompanyRate, 1.0f) + 60.0) * _sampleRate;
    // Output frames mixed so far. For 10584000 input frames at 44100 Hz and output at 48000 Hz,
    // the limit is (240 + 60) x 48000 = 14400000.
    double mixed = 0;
    mixer::Result failure = mixer::Result::Ok;
    for (;;) {
        uint32_t frames = kBlockFrames;
        uint32_t atPcm = 0;
        if (w.accompanyChannel.GetPosition(atPcm, mixer::TimeUnit::Pcm) == mixer::Result::Ok) {
            if (atPcm >= length) break;  // played out; the channel ends at the next mix
            // The last block ends with the accompaniment: the song is exactly as long.
            const double toEnd = std::ceil((length - atPcm) * static_cast<double>(_sampleRate) / std::max(accompanyRate, 1.0f));
            // With 500 input frames left at 44100 Hz and output at 48000 Hz, 544.2 rounds up to
            // 545 frames. The lower bound of 1 keeps the loop moving.
            frames = static_cast<uint32_t>(std::clamp(toEnd, 1.0, static_cast<double>(kBlockFrames)));
        }
        uint32_t atMs = 0;
        if (w.voiceStartMs && w.accompanyChannel.GetPosition(atMs, mixer::TimeUnit::Ms) == mixer::Result::Ok && atMs < *w.voiceStartMs) {
            // Stop the block where the voice starts, so that it starts on time.
            const double toStart = std::ceil((*w.voiceStartMs - atMs) * static_cast<double>(_sampleRate) / 1000.0);
            // At 1490 ms, with the voice due at 1500 ms and 48000 Hz output, the block is 480
            // frames instead of 1024.
            frames = std::min(frames, static_cast<uint32_t>(std::clamp(toStart, 1.0, static_cast<double>(kBlockFrames))));
        }
        Ok(w.system->SetUpdateFrames(frames));
        if (const mixer::Result r = w.system->Update(); r != mixer::Result::Ok) {
            failure = r;
            break;
        }
        mixed += frames;
        if (w.voiceStartMs && w.accompanyChannel.GetPosition(atMs, mixer::TimeUnit::Ms) == mixer::Result::Ok &&
            atMs >= *w.voiceStartMs) {
            Ok(w.voiceChannel.SetPaused(false));
            // Empty from now on, so neither voice test runs again. A start time beyond the
            // accompaniment's end is not reached, and the voice stays silent.
            w.voiceStartMs.reset();
        }
        uint32_t position = 0;
        // After a block, a position that cannot be read means the channel has ended, which is
        // taken as the normal end and not as a failure.
        if (w.accompanyChannel.GetPosition(position, mixer::TimeUnit::Pcm) != mixer::Result::Ok) break;
        _progress = length > 0 ? std::min(1.0f, static_cast<float>(position) / static_cast<float>(length)) : 1.0f;
        bool playing = false;
        if (w.accompanyChannel.IsPlaying(playing) != mixer::Result::Ok) break;
        if (mixed > limit) {
            failure = mixer::Result::ErrInternal;
            break;
        }
    }
    for (mixer::Dsp* dsp : {w.acccompanyPitchDsp, w.pitchDsp}) {
        if (!dsp) continue;
        dsp->Release();
    }
    w.acccompanyPitchDsp = w.pitchDsp = nullptr;
    Ok(w.accompanySound->Release());
    Ok(w.voiceSound->Release());
    Ok(w.voiceGroup->Release());
    w.accompanySound = w.voiceSound = nullptr;
    w.voiceGroup = nullptr;
    // Closing finishes the file, so its result counts as much as the mix; an earlier mix error
    // takes precedence in the message.
    const mixer::Result closed = w.system->Close();
    // An output that failed its write or close removed its own file; one that closed well after the
    // mix went wrong has put a song in place that is not whole.
    w.outputMade = failure != mixer::Result::Ok && closed == mixer::Result::Ok;
    if (failure == mixer::Result::Ok) failure = closed;
    if (failure != mixer::Result::Ok) return Fail(_outputPath + " could not be written: " + Why(failure));
    w.system->Release();
    w.system = nullptr;
    // Set before _isdone, so a reader that sees the song done also reads a progress of 1.
    _progress = 1.0f;
    _isdone = true;
}

}  // namespace Base
