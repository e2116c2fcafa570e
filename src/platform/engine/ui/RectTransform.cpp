/*
 * Computes UI rectangles from anchors, pivot and size, and keeps the local position in step with
 * the anchored one. Sizes are not stored: rect() asks the parent's rect each time, up the chain of
 * UI rectangles. Setters store a value, call Place when the pivot's position depends on it, and
 * call PlaceChildren when the rect that children hang on may have changed. A position written from
 * outside comes back through OnLocalPositionChanged, which solves for the anchored position
 * instead.
 */
#include "platform/engine/ui/RectTransform.h"

#include <cmath>

#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

bool Finite(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
Vector2 Scale(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
Vector2 Lerp(const Vector2& a, const Vector2& b, const Vector2& t) {
    return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y};
}
constexpr Vector2 kOne{1, 1};

}  // namespace

RectTransform::RectTransform() = default;
RectTransform::~RectTransform() = default;

std::shared_ptr<RectTransform> RectTransform::Of(SceneObject& object) {
    if (auto rect = std::dynamic_pointer_cast<RectTransform>(object.transform())) return rect;
    if (object.IsDestroyed()) return nullptr;
    // Adding the component replaces the plain transform, so pointers to the old transform should
    // be fetched again afterwards.
    return std::dynamic_pointer_cast<RectTransform>(object.AddComponent<RectTransform>());
}

Rect RectTransform::ParentRect() const {
    const std::shared_ptr<Transform> p = parent();
    const auto* rp = dynamic_cast<const RectTransform*>(p.get());
    return rp ? rp->rect() : Rect();
}

// In a parent 200 by 100 with a centred pivot, whose minimum is (-100, -50), both anchors at (0,
// 0) give (-100, -50), and anchors stretched from 0 to 1 with a centred pivot give (0, 0).
Vector2 RectTransform::AnchorReference() const {
    const Rect p = ParentRect();
    return p.position() + Scale(p.size(), Lerp(anchorMin_, anchorMax_, pivot_));
}

// Under a 200 by 100 parent, anchors from 0 to 1 with a sizeDelta of (-20, -20) give 180 by 80; a
// centred pivot puts the minimum at (-90, -40).
Rect RectTransform::rect() const {
    const Vector2 size = Scale(ParentRect().size(), anchorMax_ - anchorMin_) + sizeDelta_;
    const Vector2 min = -Scale(pivot_, size);
    return {min.x, min.y, size.x, size.y};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    const Rect r = rect();
    return {TransformPoint(Vector3(r.x, r.y, 0)), TransformPoint(Vector3(r.x, r.y + r.height, 0)),
            TransformPoint(Vector3(r.x + r.width, r.y + r.height, 0)), TransformPoint(Vector3(r.x + r.width, r.y, 0))};
}

void RectTransform::Place() { Place(localPosition().z); }

void RectTransform::Place(float depth) {
    const Vector2 at = AnchorReference() + anchoredPosition_;
    // The flag makes OnLocalPositionChanged ignore this write. Otherwise the anchored position
    // would be worked out again from the sum and could pick up rounding errors.
    placing_ = true;
    SetLocalPosition({at.x, at.y, depth});
    placing_ = false;
}

void RectTransform::PlaceChildren() {
    for (int i = 0; i < childCount(); ++i) {
        // The descent stops at a child with a plain transform: rectangles below it see an empty
        // parent rect, so nothing above can change their layout.
        if (auto* child = dynamic_cast<RectTransform*>(GetChild(i).get())) {
            child->Place();
            child->PlaceChildren();
        }
    }
}

void RectTransform::OnLocalPositionChanged() {
    if (placing_) return;
    const Vector3 local = localPosition();
    anchoredPosition_ = Vector2(local.x, local.y) - AnchorReference();
}

void RectTransform::OnParentChanged(bool worldPositionStays) {
    // Keeping the world pose wrote the local position, which moved the anchored position already.
    if (!worldPositionStays) Place();
    // Needed in both cases, since stretched anchors take a new size from the new parent.
    PlaceChildren();
}

bool RectTransform::SetAnchorMin(const Vector2& v) {
    if (!Finite(v)) return false;
    anchorMin_ = v;
    Place();
    PlaceChildren();
    return true;
}

bool RectTransform::SetAnchorMax(const Vector2& v) {
    if (!Finite(v)) return false;
    anchorMax_ = v;
    Place();
    PlaceChildren();
    return true;
}

bool RectTransform::SetPivot(const Vector2& v) {
    if (!Finite(v)) return false;
    pivot_ = v;
    Place();
    PlaceChildren();
    return true;
}

bool RectTransform::SetSizeDelta(const Vector2& v) {
    if (!Finite(v)) return false;
    sizeDelta_ = v;
    // The anchor reference depends on the anchors, the pivot and the parent, not on sizeDelta, so
    // the local position still holds; only the children see a new rect.
    PlaceChildren();  // the pivot stays where it is
    return true;
}

bool RectTransform::SetAnchoredPosition(const Vector2& v) {
    if (!Finite(v)) return false;
    anchoredPosition_ = v;
    // Moving leaves rect() as it was, and children are placed relative to this transform, so they
    // need no update.
    Place();
    return true;
}

Vector3 RectTransform::anchoredPosition3D() const {
    return {anchoredPosition_.x, anchoredPosition_.y, localPosition().z};
}

bool RectTransform::SetAnchoredPosition3D(const Vector3& v) {
    if (!std::isfinite(v.z) || !Finite({v.x, v.y})) return false;
    anchoredPosition_ = {v.x, v.y};
    Place(v.z);
    return true;
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition_ - Scale(sizeDelta_, pivot_); }

Vector2 RectTransform::offsetMax() const { return anchoredPosition_ + Scale(sizeDelta_, kOne - pivot_); }

bool RectTransform::SetOffsetMin(const Vector2& v) {
    if (!Finite(v)) return false;
    // With a centred pivot, size 100 and anchored position 0 the corner is at -50. Setting -70
    // gives moved = -20, size 120 and position -10, and the upper corner stays at -10 + 60 = 50.
    const Vector2 moved = v - offsetMin();
    sizeDelta_ = sizeDelta_ - moved;
    anchoredPosition_ = anchoredPosition_ + Scale(moved, kOne - pivot_);
    Place();
    PlaceChildren();
    return true;
}

bool RectTransform::SetOffsetMax(const Vector2& v) {
    if (!Finite(v)) return false;
    const Vector2 moved = v - offsetMax();
    sizeDelta_ = sizeDelta_ + moved;
    // The mirror of SetOffsetMin: the size grows by the move and the pivot takes its share, which
    // leaves offsetMin unchanged.
    anchoredPosition_ = anchoredPosition_ + Scale(moved, pivot_);
    Place();
    PlaceChildren();
    return true;
}

bool RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    if (!std::isfinite(size)) return false;
    const Vector2 parent = ParentRect().size();
    Vector2 delta = sizeDelta_;
    if (axis == Axis::Horizontal)
        delta.x = size - parent.x * (anchorMax_.x - anchorMin_.x);
    else
        delta.y = size - parent.y * (anchorMax_.y - anchorMin_.y);
    return SetSizeDelta(delta);
}

}  // namespace engine
