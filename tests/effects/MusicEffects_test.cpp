// The music effects: processors grouped by band, the five effects, and a controller that follows
// a sound playing on the silent non-real-time output, one mixer update per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/mixer/WavFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace effects;
using Base::GroupName;
using Base::SoundType;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

constexpr int kRate = 44100;
constexpr uint32_t kFramesPerUpdate = 441;

// Writes down every value it is handed.
class RecordingProcessor : public MusicEffectProcessor {
public:
    std::vector<float> values;

protected:
    void OnHandleValue(float value) override { values.push_back(value); }
};

void AddChild(const std::shared_ptr<SceneObject>& parent, const std::string& name) {
    auto child = SceneObject::Create(name);
    child->transform()->SetParent(parent->transform(), false);
}

class MusicEffects : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Clock::Instance().SetManual(true);
        Base::SoundManager::Instance().Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", kFramesPerUpdate});
        Frame();
    }
    void TearDown() override {
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            engine::Object::DestroyImmediate(root);
        Frame();
        Base::SoundManager::Instance().Release();
    }
    // One frame: the mixer moves on by 10 ms, then the frame's updates run.
    static void Frame() {
        Base::SoundManager::Instance().Update();
        engine::FrameLoop::Instance().RunFrame(0.01);
    }
    std::string Tone(const std::string& name, double seconds, double hz, int rate = kRate) {
        std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(mixer::WriteWav16(path, rate, 1, samples));
        return path;
    }
    template <class T>
    std::shared_ptr<T> Processor(const std::shared_ptr<SceneObject>& object, float from, float to) {
        auto p = object->AddComponent<T>();
        p->_range = Vector2(from, to);
        return p;
    }

    testsupport::TempDir dir_;
};

TEST_F(MusicEffects, ProcessorsWithTheSameBandShareAGroupAndItsValue) {
    auto stage = SceneObject::Create("stage");
    auto a = Processor<RecordingProcessor>(stage, 100, 300);
    auto b = Processor<RecordingProcessor>(stage, 100, 300);
    auto c = Processor<RecordingProcessor>(stage, 100, 301);
    auto controller = stage->AddComponent<MusicEffectController>();
    controller->AddProcessor(a);
    controller->AddProcessor(b);
    controller->AddProcessor(c);
    EXPECT_EQ(controller->bandValues().size(), 2u);

    // A tone at 200 Hz reaches the shared band; both members hear the same values.
    auto sound = Base::SoundManager::Instance().LoadSound(Tone("t.wav", 2.0, 200), SoundType::Samples, true);
    ASSERT_TRUE(sound);
    controller->SetAudioSource(sound);
    sound->Play(GroupName::Background);
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(controller->blockSize(), 2048);
    ASSERT_GT(controller->analysedBlocks(), 3);
    EXPECT_LE(controller->analysedBlocks(), 40 * 441 / 2048 + 1);  // only after a whole new block
    ASSERT_FALSE(a->values.empty());
    EXPECT_EQ(a->values, b->values);
    EXPECT_GT(a->values.back(), 20);

    // When the music stops, every effect is handed 0.
    sound->Stop();
    Frame();
    EXPECT_EQ(a->values.back(), 0);
    EXPECT_EQ(c->values.back(), 0);
}

TEST_F(MusicEffects, BandsHearTheirOwnFrequenciesOnly) {
    auto stage = SceneObject::Create("stage");
    auto low = Processor<RecordingProcessor>(stage, 400, 480);
    auto high = Processor<RecordingProcessor>(stage, 5000, 6000);
    auto controller = stage->AddComponent<MusicEffectController>();
    controller->AddProcessor(low);
    controller->AddProcessor(high);
    auto sound = Base::SoundManager::Instance().LoadSound(Tone("a.wav", 2.0, 441), SoundType::Samples, true);
    controller->SetAudioSource(sound);
    sound->Play(GroupName::Background);
    for (int i = 0; i < 30; ++i) Frame();
    ASSERT_FALSE(low->values.empty());
    EXPECT_GT(low->values.back(), high->values.back() + 20);
    for (float v : low->values) EXPECT_FALSE(std::isnan(v));

    // Disabled while playing: every processor gets 0.
    controller->SetEnabled(false);
    EXPECT_EQ(low->values.back(), 0);
}

TEST_F(MusicEffects, SoundsThatCannotBeFollowed) {
    auto stage = SceneObject::Create("stage");
    auto p = Processor<RecordingProcessor>(stage, 100, 300);
    auto controller = stage->AddComponent<MusicEffectController>();
    controller->AddProcessor(p);
    testsupport::LogCapture log;
    controller->SetAudioSource(nullptr);
    EXPECT_TRUE(log.Has("MusicEffectController::the clip is null!"));

    // A sound released while followed, and one at 11,025 Hz (the smallest block).
    auto sound = Base::SoundManager::Instance().LoadSound(Tone("low.wav", 1.0, 200, 11025), SoundType::Samples, true);
    ASSERT_TRUE(sound);
    controller->SetAudioSource(sound);
    sound->Play(GroupName::Background);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(controller->blockSize(), 1024);
    const std::string path = sound->name;
    Base::SoundManager::Instance().UnloadSound(path);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(p->values.empty() || !std::isnan(p->values.back()));
}

TEST_F(MusicEffects, AGroupWithoutTargetsTakesItsOwnHierarchy) {
    auto root = SceneObject::Create("root");
    root->SetActive(false);
    for (int i = 0; i < 3; ++i) AddChild(root, "c" + std::to_string(i));
    auto group = root->AddComponent<GroupMusicEffectProcessor>();
    root->SetActive(true);
    ASSERT_EQ(group->_targets.size(), 4u);  // itself first, then its children
    EXPECT_EQ(group->_targets[0].lock(), root);
    EXPECT_FLOAT_EQ(group->delta, 25);
}

TEST_F(MusicEffects, TheFiveEffects) {
    // A bar of five: delta 20; at 40, targets 0..2 are lit (40 / 20 + 0.5 = 2.5); at 0, target 0.
    // Its targets are set before it wakes, as a template sets them.
    auto bar = SceneObject::Create("bar");
    bar->SetActive(false);
    auto group = bar->AddComponent<GroupMusicEffectProcessor>();
    std::vector<std::shared_ptr<SceneObject>> lights;
    for (int i = 0; i < 5; ++i) {
        lights.push_back(SceneObject::Create("light" + std::to_string(i)));
        group->_targets.push_back(lights.back());
    }
    bar->SetActive(true);
    EXPECT_FLOAT_EQ(group->delta, 20);
    for (const auto& l : lights) EXPECT_FALSE(l->activeSelf());
    group->HandleValue(40);
    std::vector<bool> lit;
    for (const auto& l : lights) lit.push_back(l->activeSelf());
    EXPECT_EQ(lit, (std::vector<bool>{true, true, true, false, false}));
    group->HandleValue(0);
    lit.clear();
    for (const auto& l : lights) lit.push_back(l->activeSelf());
    EXPECT_EQ(lit, (std::vector<bool>{true, false, false, false, false}));

    // Scale with trigger 50: _from at 50, halfway at 75, _to at 100.
    auto target = SceneObject::Create("target");
    auto scaleHost = SceneObject::Create("scaleHost");
    auto scale = scaleHost->AddComponent<ScaleMusicEffectProcessor>();
    scale->_infos.push_back(ScaleInfo{target, Vector3(1, 1, 1), Vector3(3, 3, 3), 50});
    for (const auto& [value, expected] : std::vector<std::pair<float, float>>{{50, 1}, {75, 2}, {100, 3}, {10, 1}}) {
        scale->HandleValue(value);
        EXPECT_FLOAT_EQ(target->transform()->localScale().x, expected) << value;
    }

    // Colour: the main colour, or a named property of the renderer's own material.
    auto painted = SceneObject::Create("painted");
    auto renderer = painted->AddComponent<engine::SpriteRenderer>();
    renderer->SetMaterial(engine::Material::Create("Sprites/Default"));
    auto colorHost = SceneObject::Create("colorHost");
    auto color = colorHost->AddComponent<ColorMusicEffectProcessor>();
    color->_infos.push_back(ColorInfo{renderer, engine::Color(0, 0, 0, 1), engine::Color(1, 1, 1, 1), 0, ""});
    color->_infos.push_back(ColorInfo{renderer, engine::Color(0, 0, 0, 1), engine::Color(0, 0, 1, 1), 0, "_TintColor"});
    color->HandleValue(50);
    EXPECT_FLOAT_EQ(renderer->material()->color().r, 0.5f);
    EXPECT_FLOAT_EQ(renderer->material()->GetColor("_TintColor").b, 0.5f);

    // Animation: restarted when the value is at least the trigger and jumped by at least the step.
    auto dancer = SceneObject::Create("dancer");
    auto animation = dancer->AddComponent<engine::Animation>();
    animation->clip = engine::AnimationClip::Create("bounce", 1.0f);
    auto jump = dancer->AddComponent<AnimationMusicEffectProcessor>();
    jump->_triggerValue = 30;
    jump->_triggerAdd = 10;
    const int before = animation->playCount();
    // 20 is below the trigger; 40 jumps 20 from 20, 45 only 5 from 40, 60 jumps 15 from 45.
    for (float v : {20.0f, 40.0f, 45.0f, 60.0f}) jump->HandleValue(v);
    EXPECT_EQ(animation->playCount() - before, 2);

    // Animator states above their trigger; values that are not numbers count as 0.
    auto animated = SceneObject::Create("animated");
    auto animator = animated->AddComponent<engine::Animator>();
    auto states = animated->AddComponent<AnimatorMusicEffectProcessor>();
    states->_infos.push_back(AnimatorInfo{animator, "Pulse", 60});
    states->HandleValue(50);
    EXPECT_TRUE(animator->playingState().empty());
    states->HandleValue(70);
    EXPECT_EQ(animator->playingState(), "Pulse");
    states->HandleValue(std::nanf(""));
    EXPECT_EQ(states->lastHandledValue(), 0);
}

}  // namespace
