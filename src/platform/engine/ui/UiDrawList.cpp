/*
 * Turns the scene tree into one flat list of graphics in drawing order, and tests points against
 * the entries of that list. A collector looks for canvases from the scene roots down, opens a
 * batch for each root canvas or sorting override, and walks the objects below it while passing
 * down opacity, input blocking and clips. The batches are then sorted and joined. The point tests
 * use the clips stored in each item, so they need no second walk of the tree.
 */
#include "platform/engine/ui/UiDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/engine/core/Matrix4x4.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/RectTransform.h"

namespace engine {
namespace {

// What the objects above pass down to an object's graphic and its children.
struct Inherited {
    // Walk takes this struct by value, so what one object changes reaches its own subtree and not
    // its siblings.
    float alpha = 1.0f;
    bool blocksRaycasts = true;
    std::vector<std::shared_ptr<RectTransform>> rectClips;
    std::vector<std::shared_ptr<Mask>> maskClips;
};

struct Batch {
    int order = 0;
    std::vector<UiDrawItem> items;
};

// Looks only at the component GetComponent returns; when that one is disabled the result is null,
// as if the object had none.
template <class T>
std::shared_ptr<T> EnabledComponent(const SceneObject& object) {
    std::shared_ptr<T> found = object.GetComponent<T>();
    return found && found->isActiveAndEnabled() ? found : nullptr;
}

class Collector {
public:
    // Moves the items out of the batches, so a Collector is good for one run. With orders 0, 5, 0
    // the first and third batches come first, in the order found, then the second.
    std::vector<UiDrawItem> Run() {
        for (int i = 0; i < SceneManager::sceneCount(); ++i) DiscoverScene(SceneManager::GetSceneAt(i));
        DiscoverScene(SceneManager::keptScene());
        // Stable: equal orders keep the order they were found in.
        std::stable_sort(batches_.begin(), batches_.end(),
                         [](const Batch& a, const Batch& b) { return a.order < b.order; });
        std::vector<UiDrawItem> all;
        for (Batch& batch : batches_)
            for (UiDrawItem& item : batch.items) all.push_back(std::move(item));
        return all;
    }

private:
    void DiscoverScene(const std::shared_ptr<Scene>& scene) {
        if (!scene) return;
        for (const std::shared_ptr<SceneObject>& root : scene->GetRootGameObjects()) Discover(*root);
    }

    // Finds the root canvases below an object that is under no canvas.
    void Discover(const SceneObject& object) {
        if (!object.activeInHierarchy()) return;
        if (const auto canvas = EnabledComponent<Canvas>(object)) {
            // A world-space canvas ends the search on its branch as well, so canvases nested below
            // it are not collected.
            if (canvas->renderMode != Canvas::RenderMode::WorldSpace) StartBatch(object, *canvas, Inherited{});
            return;
        }
        ForEachChild(object, [this](const SceneObject& child) { Discover(child); });
    }

    void StartBatch(const SceneObject& object, const Canvas& canvas, const Inherited& above) {
        // The batch is known by index, not by reference, because a nested canvas met during the
        // walk appends to batches_ and may move its elements. The nested batch always lands after
        // its parent's, so with equal orders it draws over the whole parent batch.
        const size_t index = batches_.size();
        batches_.push_back(Batch{canvas.sortingOrder, {}});
        Walk(object, above, index, true);
    }

    void Walk(const SceneObject& object, Inherited state, size_t batch, bool batchRoot) {
        if (!object.activeInHierarchy()) return;
        // The object that opened the batch skips this test; otherwise a canvas that overrides
        // sorting would start batches for itself without end.
        if (!batchRoot) {
            if (const auto canvas = EnabledComponent<Canvas>(object); canvas && canvas->overrideSorting) {
                // The state is passed on before this object's own groups are applied, since the
                // new walk begins at the same object and applies them there, once.
                StartBatch(object, *canvas, state);
                return;
            }
        }
        // Groups of 0.5 and 0.5 give 0.25; if the inner one ignores its parents, the result is its
        // own 0.5, and blocking starts again from it too.
        for (const std::shared_ptr<CanvasGroup>& group : object.GetComponents<CanvasGroup>()) {
            if (!group->isActiveAndEnabled()) continue;
            if (group->ignoreParentGroups) {
                state.alpha = group->alpha();
                state.blocksRaycasts = group->blocksRaycasts;
            } else {
                state.alpha *= group->alpha();
                state.blocksRaycasts = state.blocksRaycasts && group->blocksRaycasts;
            }
        }
        const auto graphic = EnabledComponent<Graphic>(object);
        // A mask without an enabled graphic has no shape, so it counts as absent and clips
        // nothing.
        const auto mask = graphic ? EnabledComponent<Mask>(object) : nullptr;
        if (graphic) {
            UiDrawItem item;
            item.graphic = graphic;
            item.alpha = state.alpha;
            item.takesInput = state.blocksRaycasts && graphic->raycastTarget;
            item.drawn = !mask || mask->showMaskGraphic;
            item.rectClips = state.rectClips;
            item.maskClips = state.maskClips;
            batches_[batch].items.push_back(std::move(item));
        }
        // Clips are added after the object's own item is stored, so a mask limits its children but
        // not its own graphic.
        if (mask) state.maskClips.push_back(mask);
        if (EnabledComponent<RectMask2D>(object)) {
            if (auto rect = std::dynamic_pointer_cast<RectTransform>(object.transform())) state.rectClips.push_back(rect);
        }
        ForEachChild(object, [&](const SceneObject& child) { Walk(child, state, batch, false); });
    }

    template <class F>
    static void ForEachChild(const SceneObject& object, F&& visit) {
        const std::shared_ptr<Transform>& transform = object.transform();
        if (!transform) return;
        for (int i = 0; i < transform->childCount(); ++i) {
            const std::shared_ptr<Transform> child = transform->GetChild(i);
            if (!child) continue;
            if (const std::shared_ptr<SceneObject> go = child->gameObject()) visit(*go);
        }
    }

    std::vector<Batch> batches_;
};

}  // namespace

std::vector<UiDrawItem> CollectUiDrawList() { return Collector().Run(); }

bool RectContainsWorldPoint(const RectTransform& rect, const Vector2& worldPoint) {
    // The screen's ray through the point runs along +z; it meets the rectangle's plane (local z = 0)
    // wherever the rectangle is tilted, unless the plane is edge-on.
    const Matrix4x4 toLocal = rect.worldToLocalMatrix();
    const Vector3 origin = toLocal.MultiplyPoint3x4({worldPoint.x, worldPoint.y, 0.0f});
    const Vector3 direction = toLocal.MultiplyVector({0.0f, 0.0f, 1.0f});
    if (!std::isfinite(origin.x) || std::fabs(direction.z) < 1e-6f) return false;
    // The ray is origin + t * direction, and local z is 0 at this t. For a rectangle turned 60
    // degrees about its y axis, a point 20 pixels sideways from the pivot meets it at local x 40,
    // as 20 / cos 60 = 40.
    const float t = -origin.z / direction.z;
    const float x = origin.x + direction.x * t;
    const float y = origin.y + direction.y * t;
    const Rect r = rect.rect();
    // Points exactly on an edge count as inside, on all four sides.
    return x >= r.xMin() && x <= r.xMax() && y >= r.yMin() && y <= r.yMax();
}

bool ItemContainsWorldPoint(const UiDrawItem& item, const Vector2& worldPoint) {
    const std::shared_ptr<RectTransform> own = item.graphic ? item.graphic->rectTransform() : nullptr;
    if (!own || !RectContainsWorldPoint(*own, worldPoint)) return false;
    for (const std::shared_ptr<RectTransform>& clip : item.rectClips)
        if (!RectContainsWorldPoint(*clip, worldPoint)) return false;
    // Masks are tested by their rectangle, not by the pixels of their graphic. A mask with no
    // RectTransform lets no point through.
    for (const std::shared_ptr<Mask>& mask : item.maskClips) {
        const auto rect = std::dynamic_pointer_cast<RectTransform>(mask->transform());
        if (!rect || !RectContainsWorldPoint(*rect, worldPoint)) return false;
    }
    return true;
}

}  // namespace engine
