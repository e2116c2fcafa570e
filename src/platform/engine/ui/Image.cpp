/*
 * Holds the settings of sprite and texture pictures and resizes their rectangles to the picture's
 * pixels. Both SetNativeSize methods go through FitToPixels, which writes to the object's
 * RectTransform; they do nothing when the picture is unset or destroyed, or the rectangle is
 * missing.
 */
#include "platform/engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"

namespace engine {
namespace {

// The picture's own size: the anchors close on one point, so the size is exactly that.
void FitToPixels(RectTransform& rect, const Vector2& pixels) {
    // With no span between the anchors the parent's size drops out of the sum: a 64 by 32 sprite
    // gives a 64 by 32 rectangle under any parent.
    rect.SetAnchorMax(rect.anchorMin());
    rect.SetSizeDelta(pixels);
}

}  // namespace

Image::Image() = default;
Image::~Image() = default;

bool Image::SetFillAmount(float amount) {
    // Tested before the clamp, because std::clamp would hand a NaN back unchanged. Infinities pass
    // and end at 0 or 1.
    if (std::isnan(amount)) return false;
    fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
    return true;
}

void Image::SetNativeSize() {
    const std::shared_ptr<RectTransform> rect = rectTransform();
    if (!sprite || sprite->IsDestroyed() || !rect) return;
    FitToPixels(*rect, {sprite->rect().width, sprite->rect().height});
}

RawImage::RawImage() = default;
RawImage::~RawImage() = default;

void RawImage::SetNativeSize() {
    const std::shared_ptr<RectTransform> rect = rectTransform();
    if (!texture || texture->IsDestroyed() || !rect) return;
    FitToPixels(*rect, {static_cast<float>(texture->width()), static_cast<float>(texture->height())});
}

}  // namespace engine
