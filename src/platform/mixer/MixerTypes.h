#pragma once
// Plain types shared by the mixer's handles: open modes, states, formats and units (the plug-in
// descriptions are in Plugins.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mixer/Result.h"

namespace mixer {

inline constexpr uint32_t kVersion = 0x00020001;

// Open modes, combined with |. A mode without a looping bit is one-shot.
using Mode = uint32_t;
namespace mode {
inline constexpr Mode Default = 0;
inline constexpr Mode LoopOff = 1u << 0;
inline constexpr Mode LoopNormal = 1u << 1;
inline constexpr Mode CreateSample = 1u << 2;      // decode the whole file into memory
inline constexpr Mode CreateStream = 1u << 3;      // decode from the file while playing
inline constexpr Mode CreateCompressed = 1u << 4;  // keep the file's bytes in memory, decode while playing
inline constexpr Mode AccurateTime = 1u << 5;      // scan the file once so length and seeks are exact
inline constexpr Mode NonBlocking = 1u << 6;       // open on a background thread; poll the open state
inline constexpr Mode OpenUser = 1u << 7;          // an empty sound described by CreateSoundInfo
inline constexpr Mode OpenMemory = 1u << 8;        // the file's bytes are CreateSoundInfo::memory; the
                                                   // path only names the sound
}  // namespace mode

enum class OpenState { Ready, Loading, Error, Playing };
enum class TimeUnit { Ms, Pcm, PcmBytes };
enum class SoundFormat { None, Pcm16, PcmFloat };
enum class DspType { PitchShift, Reverb };

// Auto picks the audio device where one exists and the real-time null output otherwise.
// WavWriter, NoSoundNrt and Plugin (an output plug-in, System::SetOutputPlugin) are not
// real-time: they mix inside System::Update.
enum class OutputType { Auto, Device, NoSound, WavWriter, NoSoundNrt, Plugin };

// Describes a user-created sound (mode::OpenUser; length is in bytes), or holds the file's bytes
// of a sound opened from memory (mode::OpenMemory; the sound shares them while it lives).
struct CreateSoundInfo {
    std::shared_ptr<const std::vector<uint8_t>> memory;
    uint32_t length = 0;
    int channels = 0;
    int defaultFrequency = 0;
    SoundFormat format = SoundFormat::Pcm16;
};

// Parameter 0 of the pitch shifter: the pitch ratio, 0.5 to 2.0 (1 = unchanged); tempo stays.
inline constexpr int kPitchShiftRatio = 0;

// The standard reverb's thirteen parameters, by index. Units and ranges (values are clamped):
enum ReverbParam : int {
    kReverbDecayTime = 0,        // ms, 100..20000: time for the late tail to fall by 60 dB
    kReverbEarlyDelay = 1,       // ms, 0..300: dry signal to the first reflection
    kReverbLateDelay = 2,        // ms, 0..100: first reflection to the late tail
    kReverbHFReference = 3,      // Hz, 20..20000: frequency at which HFDecayRatio applies
    kReverbHFDecayRatio = 4,     // %, 10..100: high-frequency decay time relative to DecayTime
    kReverbDiffusion = 5,        // %, 0..100: echo density of the tail (all-pass feedback)
    kReverbDensity = 6,          // %, 0..100: modal density (spread of the comb delays)
    kReverbLowShelfFrequency = 7,// Hz, 20..1000: corner of the wet low shelf
    kReverbLowShelfGain = 8,     // dB, -36..12: gain of the wet low shelf
    kReverbHighCut = 9,          // Hz, 20..20000: low-pass corner of the wet signal
    kReverbEarlyLateMix = 10,    // %, 0..100: 0 = early reflections only, 100 = late tail only
    kReverbWetLevel = 11,        // dB, -80..20
    kReverbDryLevel = 12,        // dB, -80..20
    kReverbParamCount = 13,
};

}  // namespace mixer
