/*
 * Hands a UI mask's rectangle to a particle material. FindAndClip links the component to the
 * scroll view and mask, the view's listener then calls Clip on scrolling, and OnDisable undoes the
 * link. Both references are weak, so Update notices when either is gone and searches again.
 */
#include "effects/visual/ParticleMask.h"

#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/RectTransform.h"

namespace effects {

void ParticleMask::Awake() {
    if (const auto renderer = GetComponent<engine::ParticleSystemRenderer>()) mt = renderer->material();
}

void ParticleMask::OnEnable() { FindAndClip(); }

void ParticleMask::Update() {
    if (engine::IsNullOrDestroyed(scrollRect) || engine::IsNullOrDestroyed(mask)) FindAndClip();
}

void ParticleMask::OnDisable() {
    if (const auto view = scrollRect.lock(); view && listener_ != 0) view->RemoveValueChangedListener(listener_);
    // Zero means no listener is registered, so a second disable removes nothing.
    listener_ = 0;
    if (mt) mt->SetFloat("_UseUIAlphaClip", 0);
    scrollRect.reset();
    mask.reset();
}

void ParticleMask::FindAndClip() {
    const auto view = GetComponentInParent<engine::ScrollRect>();
    const auto found = view ? view->GetComponentInChildren<engine::Mask>() : nullptr;
    // With either one missing the existing link stays untouched, and Update tries again next
    // frame.
    if (!view || !found) return;
    // The search may find the same view again, for instance when only the mask was gone; without
    // this removal, Clip would run twice per scroll.
    if (const auto old = scrollRect.lock(); old && listener_ != 0) old->RemoveValueChangedListener(listener_);
    scrollRect = view;
    mask = found;
    // The listener captures a weak pointer, so the view does not keep this component alive.
    std::weak_ptr<ParticleMask> self = std::static_pointer_cast<ParticleMask>(shared_from_this());
    listener_ = view->AddValueChangedListener([self](const engine::Vector2&) {
        if (const auto me = self.lock(); me && !me->IsDestroyed()) me->Clip();
    });
    // Clips at once, without waiting for the first scroll.
    Clip();
}

void ParticleMask::Clip() {
    const auto found = mask.lock();
    const auto object = found ? found->gameObject() : nullptr;
    const auto rect = object ? std::dynamic_pointer_cast<engine::RectTransform>(object->transform()) : nullptr;
    if (!mt || !rect) return;
    const auto corners = rect->GetWorldCorners();
    mt->SetVector("_ClipRect", engine::Vector4(corners[0].x, corners[0].y, corners[2].x, corners[2].y));
    mt->SetFloat("_UseUIAlphaClip", 1);
}

}  // namespace effects
