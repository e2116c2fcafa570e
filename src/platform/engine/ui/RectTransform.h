#pragma once
// A UI rectangle: the transform of a UI object, laid out inside its parent's rectangle.
//
// The rectangle's corners hang on two anchors given as fractions of the parent rectangle P
// (anchorMin, anchorMax: equal anchors pin a point, different ones stretch with P). sizeDelta is
// the size beyond the anchors' span; pivot is the point of the rectangle (fractions of its size)
// that anchoredPosition places, measured from the anchors' point at the pivot:
//
//     size          = P.size * (anchorMax - anchorMin) + sizeDelta
//     rect          = (-pivot * size, size)                        local, the pivot at the origin
//     localPosition = P.min + P.size * lerp(anchorMin, anchorMax, pivot) + anchoredPosition
//     offsetMin     = anchoredPosition - sizeDelta * pivot         lower left corner from its anchor
//     offsetMax     = anchoredPosition + sizeDelta * (1 - pivot)   upper right corner from its anchor
//
// P is the parent's rect when the parent is a UI rectangle, otherwise an empty one at the origin
// (a root canvas is given the screen by its Canvas).
//
// Invariant: the anchored position is what is kept, and the local position follows it. Changing
// the anchors, the pivot, the size, or the parent without keeping the world pose moves the
// rectangle with its anchors, and every UI rectangle below follows its own. Writing the local or
// world position (the Transform setters, SetParent keeping the world pose) moves the anchored
// position instead. Depth is the local position's z.
//
// An object gets one by adding it (AddComponent<RectTransform>() or by type name): it takes the
// place of the plain transform, with its pose, parent and children. UI components add it
// themselves. Setters refuse values that are not finite (false, nothing changed). Main thread.
#include <array>
#include <memory>

#include "platform/engine/core/Rect.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class SceneObject;

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    RectTransform();
    ~RectTransform() override;

    // The object's UI rectangle, made in place of its plain transform when it has none yet; null
    // for a destroyed object.
    static std::shared_ptr<RectTransform> Of(SceneObject& object);

    Vector2 anchorMin() const { return anchorMin_; }
    bool SetAnchorMin(const Vector2& v);
    Vector2 anchorMax() const { return anchorMax_; }
    bool SetAnchorMax(const Vector2& v);
    Vector2 pivot() const { return pivot_; }
    bool SetPivot(const Vector2& v);
    Vector2 sizeDelta() const { return sizeDelta_; }
    bool SetSizeDelta(const Vector2& v);
    Vector2 anchoredPosition() const { return anchoredPosition_; }
    bool SetAnchoredPosition(const Vector2& v);
    Vector3 anchoredPosition3D() const;
    bool SetAnchoredPosition3D(const Vector3& v);
    // Setting one corner keeps the other.
    Vector2 offsetMin() const;
    bool SetOffsetMin(const Vector2& v);
    Vector2 offsetMax() const;
    bool SetOffsetMax(const Vector2& v);

    Rect rect() const;
    // The rectangle's corners in world space: bottom left, top left, top right, bottom right.
    std::array<Vector3, 4> GetWorldCorners() const;
    // The size along one axis, keeping the anchors and the pivot's place.
    bool SetSizeWithCurrentAnchors(Axis axis, float size);

protected:
    void OnLocalPositionChanged() override;
    void OnParentChanged(bool worldPositionStays) override;

private:
    Rect ParentRect() const;
    // Where anchoredPosition (0, 0) puts the pivot, in the parent's coordinates.
    Vector2 AnchorReference() const;
    // The local position from the anchored position (at that depth).
    void Place();
    void Place(float depth);
    // Every UI rectangle below follows this one's new rect.
    void PlaceChildren();

    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 sizeDelta_{100.0f, 100.0f};
    Vector2 anchoredPosition_;
    bool placing_ = false;  // Place() is writing the local position
};

}  // namespace engine
