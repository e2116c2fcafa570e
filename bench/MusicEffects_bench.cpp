// A stage of 32 music effect components on 8 bands: each analysed block (reading it from the
// sound, the transform, the levels, 8 band averages and 32 effects applied), against the bare
// transform of the same 2048-sample block.
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
#include "effects/spectrum/FFT.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/mixer/WavFile.h"

// Drives 32 scale components from one controller and times the analysis of a block, next to a lone
// FFT of the same length. The sound is a generated file loaded through the sound manager. The
// controller must receive it and then see one frame run before blocks can be analysed. At the end
// the scene objects are destroyed and another frame runs before the manager is released.
ZORV_BENCH(music_effects) {
    engine::Clock::Instance().SetManual(true);
    auto& manager = Base::SoundManager::Instance();
    manager.Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
    const std::string wav = (std::filesystem::temp_directory_path() / "zorv-bench-music.wav").string();
    std::vector<int16_t> samples(44100 * 2);
    // The two sines peak at 9,000 together at most, well inside the 16-bit range.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(6000 * std::sin(0.0627 * static_cast<double>(i)) + 3000 * std::sin(0.71 * static_cast<double>(i)));
    mixer::WriteWav16(wav, 44100, 1, samples);
    {
        auto sound = manager.LoadSound(wav, Base::SoundType::Samples, true);
        auto stage = engine::SceneObject::Create("stage");
        auto controller = stage->AddComponent<effects::MusicEffectController>();
        std::vector<std::shared_ptr<engine::SceneObject>> targets;
        for (int band = 0; band < 8; ++band) {
            for (int k = 0; k < 4; ++k) {
                auto processor = stage->AddComponent<effects::ScaleMusicEffectProcessor>();
                // Band 0 covers 100 to 200 and band 7 covers 800 to 900; the four processors of a
                // band share the same range.
                processor->_range = engine::Vector2(100.0f * static_cast<float>(band + 1), 100.0f * static_cast<float>(band + 2));
                targets.push_back(engine::SceneObject::Create("bar"));
                processor->_infos.push_back(effects::ScaleInfo{targets.back(), {1, 1, 1}, {1, 4, 1}, 10});
                controller->AddProcessor(processor);
            }
        }
        controller->SetAudioSource(sound);
        engine::FrameLoop::Instance().RunFrame(0.01);  // the controller makes its buffers once the sound is ready
        // A trial call confirms that blocks really are analysed, as the timed loop ignores the
        // return value.
        if (!controller->AnalyseBlockEndingAt(4096)) throw std::runtime_error("the controller did not take the sound");
        uint32_t position = 4096;
        const double stageTime = bench::TimePerCall([&] {
            controller->AnalyseBlockEndingAt(position);
            // Moving on by 2,048 samples gives successive calls different blocks. The last
            // position before wrapping is 81,920, still inside the 88,200 samples of the file.
            position = position >= 80000 ? 4096 : position + 2048;
        }, 0.2, 5);
        // The buffers are allocated outside the timed call, so the anchor measures the transform
        // alone.
        std::vector<float> block(2048, 0.1f), re(2048), im(2048);
        const double fft = bench::TimePerCall([&] { effects::FFT::Compute(2048, block, {}, re, im, false); }, 0.2, 5);
        bench::Report("Music effects, 32 components on 8 bands, per block", stageTime * 1e6,
                      "the bare FFT of the same 2048-sample block", fft * 1e6, "us", bench::Kind::Cost);
        engine::Object::DestroyImmediate(stage);
        for (auto& t : targets) engine::Object::DestroyImmediate(t);
        engine::FrameLoop::Instance().RunFrame(0.01);
    }
    // The sound, stage and target pointers have left scope by now, so the bench holds none of them
    // when the manager is released.
    manager.Release();
    std::filesystem::remove(wav);
}
