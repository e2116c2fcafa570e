/*
 * Poses a character at a requested time by sampling one clip, either on its own object or on each
 * gathered child of a body object. SetTime turns the time into a fraction of the cycle and gathers
 * the children itself when the list is empty. The children are held weakly, while the body is held
 * by a shared pointer and destroyed along with the role.
 */
#include "editors/EditorRole.h"

#include <cmath>

#include "platform/engine/animation/Animator.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace editors {

void EditorRole::SetTime(float time) {
    if (!clip) return;
    const float length = clip->length();
    const float cycle = length / speed;
    // Written as !(cycle > 0) so that NaN, from a length and speed both 0, is refused too; a speed
    // of 0 with a real length gives infinity, which isfinite stops.
    if (!(cycle > 0) || !std::isfinite(cycle) || !std::isfinite(time)) return;
    // With length 2 and speed 2 the cycle is 1, so time 2.25 gives curValue 0.25 and samples the
    // clip at 0.5. fmod keeps the sign of time, so a negative time gives a negative or zero
    // fraction.
    curValue = std::fmod(time, cycle) / cycle;
    const float at = length * curValue;
    if (!Role) {
        if (const auto self = gameObject()) engine::SampleAnimation(*clip, *self, at);
        return;
    }
    // A filled list is kept as it is, so after mRoleBody or its children change, InitAnimation
    // must be called to gather them again.
    if (listGo.empty()) InitAnimation();
    for (const auto& weak : listGo)
        if (const auto object = weak.lock()) engine::SampleAnimation(*clip, *object, at);
}

void EditorRole::InitAnimation() {
    listGo.clear();
    if (!mRoleBody) return;
    const auto body = mRoleBody->transform();
    for (int i = 0; body && i < body->childCount(); ++i)
        if (const auto child = body->GetChild(i)) listGo.push_back(child->gameObject());
}

void EditorRole::InitTransform(engine::SceneObject& object) {
    const auto transform = object.transform();
    if (!transform) return;
    transform->SetLocalPosition(engine::Vector3::zero());
    transform->SetLocalRotation(engine::Quaternion::identity());
    transform->SetLocalScale(engine::Vector3::one());
}

void EditorRole::OnDestroy() {
    auto body = std::move(mRoleBody);
    mRoleBody.reset();
    // The body goes with the role, unless the role lies inside it: then the body is going already.
    const auto self = gameObject();
    const auto selfTransform = self ? self->transform() : nullptr;
    const auto bodyTransform = body ? body->transform() : nullptr;
    if (!body || (selfTransform && bodyTransform && selfTransform->IsChildOf(*bodyTransform))) return;
    engine::Object::DestroyImmediate(body);
}

}  // namespace editors
