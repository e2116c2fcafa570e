/*
 * Turns band values into visible changes. HandleValue is the single entry: it cleans the value,
 * records it and passes it to the OnHandleValue of the concrete processor. The Awake methods
 * prepare the resting look or find the component to drive, and targets are weak references that
 * are skipped once gone.
 */
#include "effects/music/MusicEffectProcessor.h"

#include <cmath>

#include "platform/engine/animation/Animation.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace effects {

namespace {

// How far v is past the trigger, 0 at the trigger and 1 at 100.
float Blend(float value, float trigger) {
    const float span = 100 - trigger;
    // A trigger of 100 or more leaves no span to blend over, so the result is the full effect
    // instead of a division by zero. Otherwise trigger 60 and value 80 give 20 / 40 = 0.5.
    if (!(span > 0)) return 1;
    return (value - trigger) / span;
}

// t is not clamped, so a t above 1 goes past `to`.
engine::Vector3 Lerp(const engine::Vector3& from, const engine::Vector3& to, float t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
}

// Every object under root, root first, depth first in child order.
void CollectHierarchy(const std::shared_ptr<engine::SceneObject>& root,
                      std::vector<std::weak_ptr<engine::SceneObject>>& out) {
    if (!root) return;
    out.push_back(root);
    const auto& transform = root->transform();
    for (int i = 0; i < transform->childCount(); ++i) {
        if (const auto child = transform->GetChild(i)) CollectHierarchy(child->gameObject(), out);
    }
}

void SetColor(engine::Renderer& renderer, const std::string& property, const engine::Color& color) {
    const auto material = renderer.material();
    if (!material) return;
    if (property.empty()) {
        material->SetColor(color);
    } else {
        material->SetColor(property, color);
    }
}

}  // namespace

void MusicEffectProcessor::HandleValue(float value) {
    // Replaced before it is stored, so lastHandledValue() and the subclasses see the same finite
    // number.
    if (!std::isfinite(value)) value = 0;
    lastHandled_ = value;
    OnHandleValue(value);
}

void AnimationMusicEffectProcessor::Awake() {
    if (auto object = gameObject()) animation_ = object->GetComponent<engine::Animation>();
}

void AnimationMusicEffectProcessor::OnHandleValue(float value) {
    // Needs both the level and the rise since the previous value. With trigger 50 and add 10, 45
    // to 60 restarts the animation, but 60 to 65 does not. last_ starts at 100, so with a positive
    // add a first value up to 100 does not restart it.
    if (value >= _triggerValue && value - last_ >= _triggerAdd) {
        if (const auto animation = animation_.lock()) {
            animation->Stop();
            animation->Play();
        }
    }
    // Updated for low values too, so the rise is measured between neighbouring blocks.
    last_ = value;
}

void AnimatorMusicEffectProcessor::OnHandleValue(float value) {
    for (const AnimatorInfo& info : _infos) {
        const auto animator = info._animator.lock();
        // Called for every block above the trigger, not just at the crossing.
        if (animator && value > info._triggerValue) animator->Play(info._name);
    }
}

void ScaleMusicEffectProcessor::Awake() {
    for (const ScaleInfo& info : _infos)
        if (const auto target = info._target.lock()) target->transform()->SetLocalScale(info._from);
}

void ScaleMusicEffectProcessor::OnHandleValue(float value) {
    for (const ScaleInfo& info : _infos) {
        const auto target = info._target.lock();
        if (!target) continue;
        // At or below the trigger the target returns to _from; there Blend would be zero or
        // negative.
        const engine::Vector3 scale =
            value > info._triggerValue ? Lerp(info._from, info._to, Blend(value, info._triggerValue)) : info._from;
        target->transform()->SetLocalScale(scale);
    }
}

void ColorMusicEffectProcessor::Awake() {
    for (const ColorInfo& info : _infos)
        if (const auto target = info._target.lock()) SetColor(*target, "", info._from);
}

void ColorMusicEffectProcessor::OnHandleValue(float value) {
    for (const ColorInfo& info : _infos) {
        const auto target = info._target.lock();
        if (!target) continue;
        const engine::Color color = value > info._triggerValue
                                        ? engine::Color::Lerp(info._from, info._to, Blend(value, info._triggerValue))
                                        : info._from;
        SetColor(*target, info._paramName, color);
    }
}

void GroupMusicEffectProcessor::Awake() {
    // With no authored targets the bar is the object's own hierarchy, this object being target 0.
    if (_targets.empty()) CollectHierarchy(gameObject(), _targets);
    // The share of the 0 to 100 range per target; four targets give 25. The empty case avoids
    // dividing by zero.
    delta = _targets.empty() ? 100 : 100.0f / static_cast<float>(_targets.size());
    for (const auto& weak : _targets)
        if (const auto target = weak.lock()) target->SetActive(false);
}

void GroupMusicEffectProcessor::OnHandleValue(float value) {
    for (size_t k = 0; k < _targets.size(); ++k) {
        const auto target = _targets[k].lock();
        // With delta 25 and value 40 the left side is 2.1, so targets 0 to 2 are active and 3 is
        // not. At value 0 it is 0.5, which keeps target 0 active. A vanished target keeps its
        // index, so the others do not shift.
        if (target) target->SetActive(value / delta + 0.5f >= static_cast<float>(k));
    }
}

}  // namespace effects
