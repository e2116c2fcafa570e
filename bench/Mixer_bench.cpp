// Mixing 32 stereo channels at 44.1 kHz through six groups, with the voice group's pitch
// shifter and reverb active, on the non-real-time output: how many seconds of sound one core
// mixes per second, against real time (1.0).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"

// Plays one looping tone on 32 channels spread over six groups and times Update, which mixes a
// fixed tenth of a second per call. The groups and their effects are set up before any channel
// starts, so each timed call sees the same chain. The result is the length of sound mixed divided
// by the time taken to mix it.
ZORV_BENCH(mixer_realtime_factor) {
    using namespace mixer;
    constexpr int kRate = 44100;
    const std::string path = (std::filesystem::temp_directory_path() / "zorv_mixer_bench.wav").string();
    std::vector<int16_t> tone;
    // Four seconds at 330 Hz is exactly 1,320 periods, so the loop joins without a jump in the
    // wave. Each value is pushed twice, for left and right.
    for (int i = 0; i < kRate * 4; ++i) {
        const auto v = static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 330.0 * i / kRate)));
        tone.push_back(v);
        tone.push_back(v);
    }
    if (!WriteWav16(path, kRate, 2, tone)) {
        bench::Note("Mixer real-time factor", "could not write the test tone");
        return;
    }
    System* system = nullptr;
    System::Create(&system);
    system->SetOutput(OutputType::NoSoundNrt);
    system->Init(32);
    system->SetUpdateFrames(kRate / 10);
    Sound* sound = nullptr;
    system->CreateSound(path, mode::CreateSample | mode::LoopNormal, nullptr, &sound);
    const char* names[6] = {"Effect", "Background", "Gaming", "SingMO", "SingMA", "SingVoice"};
    ChannelGroup* groups[6] = {};
    for (int g = 0; g < 6; ++g) system->CreateChannelGroup(names[g], &groups[g]);
    Dsp* accompanimentPitch[2] = {};
    // Groups 3 and 4 carry a pitch shifter that is bypassed, so it is in the chain without being
    // active.
    for (int i = 0; i < 2; ++i) {
        system->CreateDspByType(DspType::PitchShift, &accompanimentPitch[i]);
        accompanimentPitch[i]->SetBypass(true);
        groups[3 + i]->AddDsp(ChannelGroup::kHead, accompanimentPitch[i]);
    }
    Dsp* pitch = nullptr;
    Dsp* reverb = nullptr;
    system->CreateDspByType(DspType::PitchShift, &pitch);
    system->CreateDspByType(DspType::Reverb, &reverb);
    groups[5]->AddDsp(ChannelGroup::kHead, pitch);
    groups[5]->AddDsp(ChannelGroup::kHead, reverb);
    pitch->SetParameterFloat(kPitchShiftRatio, 1.2f);
    // 32 channels over 6 groups gives groups 0 and 1 six channels and the others five, so five
    // pass through the active pitch shifter and reverb.
    for (int c = 0; c < 32; ++c) system->PlaySound(sound, groups[c % 6], false, nullptr);
    const double perUpdate = bench::TimePerCall([&] { system->Update(); }, 0.5, 3);
    // Each update yields 4,410 frames, or 0.1 s; an update taking 0.02 s would give a factor of 5.
    const double factor = 0.1 / perUpdate;
    bench::Report("Mixer 32 channels, 6 groups, pitch+reverb", factor, "real time", 1.0, "x real time", bench::Kind::Rate);
    system->Release();
    std::filesystem::remove(path);
}
