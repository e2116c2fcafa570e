/*
 * Fits this object around another UI element whenever ResetOutLine runs: it takes over the body's
 * placement, enlarges the scale by the border and makes sure a hollow image is present. Nothing
 * here follows the body afterwards, so a change to it or to value shows only after another call.
 */
#include "effects/visual/BoardOutLine.h"

#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"

namespace effects {
namespace {

// The factor that widens `size` by `value` on each side; 1 for an element without that extent.
float Widen(float size, int value) { return size > 0 ? (size + 2.0f * static_cast<float>(value)) / size : 1.0f; }

}  // namespace

void BoardOutLine::ResetOutLine() {
    const auto body = mBody.lock();
    const auto object = gameObject();
    if (engine::IsNullOrDestroyed(body) || !object) return;
    const auto own = transform();
    own->SetLocalPosition(body->localPosition());
    own->SetLocalRotation(body->localRotation());
    const engine::Rect r = body->rect();
    const engine::Vector3 s = body->localScale();
    // A body 100 wide with value 2 gives 104 / 100 = 1.04, multiplied by the body's own scale.
    own->SetLocalScale(engine::Vector3(s.x * Widen(r.width, value), s.y * Widen(r.height, value), s.z));
    // For a transform of another kind the cast gives null and just the placement and scale above
    // apply.
    if (auto rect = std::dynamic_pointer_cast<engine::RectTransform>(own)) {
        rect->SetAnchorMin(body->anchorMin());
        rect->SetAnchorMax(body->anchorMax());
        rect->SetPivot(body->pivot());
        rect->SetSizeDelta(body->sizeDelta());
        rect->SetOffsetMin(body->offsetMin());
        rect->SetOffsetMax(body->offsetMax());
        rect->SetAnchoredPosition3D(body->anchoredPosition3D());
    }
    auto image = object->GetComponent<engine::Image>();
    // An image already on the object keeps its own sprite and type; the body's are copied only
    // onto one added here.
    if (!image) {
        image = object->AddComponent<engine::Image>();
        const auto bodyObject = body->gameObject();
        if (const auto bodyImage = bodyObject ? bodyObject->GetComponent<engine::Image>() : nullptr; image && bodyImage) {
            image->sprite = bodyImage->sprite;
            image->type = bodyImage->type;
        }
    }
    if (image) image->fillCenter = false;
}

}  // namespace effects
