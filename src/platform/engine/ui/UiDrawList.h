#pragma once
// The screen's UI in drawing order, with what each graphic draws and takes input with.
//
// Order: root canvases (and nested canvases that override sorting) by sortingOrder, the earlier
// found first among equal orders (loaded scenes in order, then the objects kept across loads);
// inside a canvas, its objects depth first in sibling order, an object's own graphic before its
// children's. A later item draws over an earlier one, so pointer hits look from the end.
//
// Only graphics that are enabled on active objects are listed. World-space canvases are not: they
// belong to a camera's picture. Every item carries
//   alpha           the product of the canvas groups above it (a group that ignores its parents
//                   starts the product again), times nothing else: the graphic's colour is its own;
//   takesInput      no canvas group above blocks raycasts, and the graphic is a raycast target;
//   rectClips       the RectMask2Ds above it, outermost first;
//   maskClips       the Masks above it (their graphics give the shape), outermost first;
//   drawn           false for a Mask's own graphic when the mask hides it.
// Main thread.
#include <memory>
#include <vector>

#include "platform/engine/core/Vector.h"

namespace engine {

class Graphic;
class Mask;
class RectTransform;

struct UiDrawItem {
    std::shared_ptr<Graphic> graphic;
    float alpha = 1.0f;
    bool takesInput = true;
    bool drawn = true;
    std::vector<std::shared_ptr<RectTransform>> rectClips;
    std::vector<std::shared_ptr<Mask>> maskClips;
};

std::vector<UiDrawItem> CollectUiDrawList();

// The point (world coordinates, which are screen pixels for screen-space UI) in the local
// coordinates of a UI rectangle, and whether it lies inside the rectangle; false also for a
// rectangle whose matrix has no inverse.
bool RectContainsWorldPoint(const RectTransform& rect, const Vector2& worldPoint);

// Whether the point lies inside the item's graphic and every clip above it.
bool ItemContainsWorldPoint(const UiDrawItem& item, const Vector2& worldPoint);

}  // namespace engine
