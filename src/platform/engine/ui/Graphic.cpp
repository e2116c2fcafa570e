/*
 * Builds the mesh a UI graphic is drawn with and makes sure its object has a rectangle to draw in.
 * BuildMesh empties the helper, lets the virtual OnPopulateMesh write the graphic's own shape,
 * then passes the same helper through the mesh modifiers on the object, so each one sees the
 * result of those before it. The rectangle comes from OnActivityChanged, which swaps a plain
 * transform for a RectTransform.
 */
#include "platform/engine/ui/Graphic.h"

#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/MeshModifier.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/VertexHelper.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

Graphic::Graphic() = default;
Graphic::~Graphic() = default;

// The cast gives null while the object still has a plain transform, so callers check the result.
std::shared_ptr<RectTransform> Graphic::rectTransform() const {
    return std::dynamic_pointer_cast<RectTransform>(transform());
}

std::shared_ptr<Canvas> Graphic::canvas() const { return GetComponentInParent<Canvas>(true); }

void Graphic::BuildMesh(VertexHelper& vh) {
    vh.Clear();
    OnPopulateMesh(vh);
    SceneObject* owner = ownerObject();
    if (!owner) return;
    // A copy: a modifier may add or remove components.
    const std::vector<std::shared_ptr<Component>> components = owner->components();
    // The copied pointers keep a component alive even if a modifier removes it. One added during
    // the loop waits for the next build.
    for (const auto& component : components) {
        auto* modifier = dynamic_cast<MeshModifier*>(component.get());
        if (!modifier) continue;
        // The enabled test applies to modifiers that are also Behaviours; one that is not has no
        // switch and runs.
        if (const auto* behaviour = dynamic_cast<const Behaviour*>(component.get()); behaviour && !behaviour->enabled()) continue;
        modifier->ModifyMesh(vh);
    }
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    const auto rt = rectTransform();
    if (!rt) return;
    const Rect r = rt->rect();
    const Color32 c = Color32::From(color);
    // Corners go top left, top right, bottom right, bottom left, with v = 1 at the top. A 100 by
    // 100 rectangle with a centred pivot spans -50 to 50 on both axes.
    const UIVertex quad[4] = {{{r.x, r.yMax(), 0}, c, {0, 1}},
                              {{r.xMax(), r.yMax(), 0}, c, {1, 1}},
                              {{r.xMax(), r.y, 0}, c, {1, 0}},
                              {{r.x, r.y, 0}, c, {0, 0}}};
    vh.AddUIVertexQuad(quad);
}

void Graphic::OnActivityChanged() {
    // Also runs when the component is attached: the earliest point to make the rectangle.
    if (SceneObject* owner = ownerObject(); owner != nullptr && !IsDestroyed()) RectTransform::Of(*owner);
    Behaviour::OnActivityChanged();
}

}  // namespace engine
