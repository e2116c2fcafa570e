#pragma once
// The decorations that pulse with the music. A MusicEffectController (on any object) follows one
// playing sound, measures the level of each frequency band its processors ask for, and hands
// every processor the value of its band, 0 to 100, once per analysed block; 0 when the music
// stops. Each processor turns the value into something seen:
//
//   AnimationMusicEffectProcessor  restarts the object's animation on a jump of the value
//   AnimatorMusicEffectProcessor   plays a state of each animator above its trigger
//   ScaleMusicEffectProcessor      scales each target from `_from` to `_to` above its trigger
//   ColorMusicEffectProcessor      colours each target's material from `_from` to `_to`
//   GroupMusicEffectProcessor      lights up a bar: target k is active when v / delta + 0.5 >= k
//
// The blends run over (v - trigger) / (100 - trigger). Values that are not numbers count as 0.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/animation/Animation.h"
#include "platform/engine/animation/Animator.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/renderers/Renderer.h"
#include "platform/engine/scene/Behaviour.h"

namespace effects {

class MusicEffectProcessor : public engine::Behaviour {
public:
    engine::Vector2 _range;  // x: the band's lower edge, y: its upper edge, in Hz

    void HandleValue(float value);
    // The last value handed over.
    float lastHandledValue() const { return lastHandled_; }

protected:
    virtual void OnHandleValue(float value) = 0;

private:
    float lastHandled_ = 0;
};

class AnimationMusicEffectProcessor : public MusicEffectProcessor {
public:
    float _triggerValue = 0;
    float _triggerAdd = 0;

protected:
    void Awake() override;
    void OnHandleValue(float value) override;

private:
    std::weak_ptr<engine::Animation> animation_;
    float last_ = 100;
};

struct AnimatorInfo {
    std::weak_ptr<engine::Animator> _animator;
    std::string _name;
    float _triggerValue = 0;
};

class AnimatorMusicEffectProcessor : public MusicEffectProcessor {
public:
    std::vector<AnimatorInfo> _infos;

protected:
    void OnHandleValue(float value) override;
};

struct ScaleInfo {
    std::weak_ptr<engine::SceneObject> _target;
    engine::Vector3 _from = engine::Vector3::one();
    engine::Vector3 _to = engine::Vector3::one();
    float _triggerValue = 0;
};

class ScaleMusicEffectProcessor : public MusicEffectProcessor {
public:
    std::vector<ScaleInfo> _infos;

protected:
    void Awake() override;
    void OnHandleValue(float value) override;
};

struct ColorInfo {
    std::weak_ptr<engine::Renderer> _target;
    engine::Color _from = engine::Color::white();
    engine::Color _to = engine::Color::white();
    float _triggerValue = 0;
    std::string _paramName;  // empty: the material's main colour
};

class ColorMusicEffectProcessor : public MusicEffectProcessor {
public:
    std::vector<ColorInfo> _infos;

protected:
    void Awake() override;
    void OnHandleValue(float value) override;
};

class GroupMusicEffectProcessor : public MusicEffectProcessor {
public:
    std::vector<std::weak_ptr<engine::SceneObject>> _targets;
    float delta = 100;

protected:
    void Awake() override;
    void OnHandleValue(float value) override;
};

// Registers the processors and the controller with the component registry (once).
void RegisterMusicEffectComponents();

}  // namespace effects
