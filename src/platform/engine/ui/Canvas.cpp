/*
 * Keeps a root screen-space canvas's rectangle matched to the screen, and holds a subtree's
 * opacity. CoverScreen does the fitting, on enabling and again in each LateUpdate, so a new screen
 * size, scale factor or render mode is picked up without a separate notification.
 */
#include "platform/engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/core/Screen.h"

namespace engine {

Canvas::Canvas() = default;
Canvas::~Canvas() = default;

bool Canvas::SetScaleFactor(float factor) {
    // CoverScreen divides by the factor, so zero must never be stored.
    if (!std::isfinite(factor) || factor <= 0) return false;
    scaleFactor_ = factor;
    return true;
}

bool Canvas::isRootCanvas() const {
    const std::shared_ptr<Transform> t = transform();
    const std::shared_ptr<Transform> parent = t ? t->parent() : nullptr;
    // The search starts at the parent, as this canvas would otherwise find itself.
    return !parent || !parent->GetComponentInParent<Canvas>(true);
}

std::shared_ptr<RectTransform> Canvas::rectTransform() const {
    return std::dynamic_pointer_cast<RectTransform>(transform());
}

void Canvas::OnActivityChanged() {
    if (SceneObject* owner = ownerObject(); owner != nullptr && !IsDestroyed()) RectTransform::Of(*owner);
    Behaviour::OnActivityChanged();
}

void Canvas::OnEnable() { CoverScreen(); }

void Canvas::LateUpdate() { CoverScreen(); }

void Canvas::CoverScreen() {
    if (renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    const std::shared_ptr<RectTransform> rect = rectTransform();
    if (!rect) return;
    const Vector2 screen(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    // On a 1920x1080 screen with factor 2 the size is 960x540, scaled by 2 to fill it, with the
    // centre pivot at (960, 540).
    const Vector2 size = screen * (1.0f / scaleFactor_);
    const Vector3 scale(scaleFactor_, scaleFactor_, scaleFactor_);
    if (rect->anchorMin() != Vector2() || rect->anchorMax() != Vector2()) {
        rect->SetAnchorMin({});
        rect->SetAnchorMax({});
    }
    if (rect->pivot() != Vector2(0.5f, 0.5f)) rect->SetPivot({0.5f, 0.5f});
    if (rect->sizeDelta() != size) rect->SetSizeDelta(size);
    if (rect->anchoredPosition() != screen * 0.5f) rect->SetAnchoredPosition(screen * 0.5f);
    if (rect->localScale() != scale) rect->SetLocalScale(scale);
}

CanvasGroup::CanvasGroup() = default;
CanvasGroup::~CanvasGroup() = default;

bool CanvasGroup::SetAlpha(float alpha) {
    // clamp would let NaN through; infinities pass this test and are clamped to 0 or 1.
    if (std::isnan(alpha)) return false;
    alpha_ = std::clamp(alpha, 0.0f, 1.0f);
    return true;
}

}  // namespace engine
