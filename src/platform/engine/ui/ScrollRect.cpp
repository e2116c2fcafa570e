/*
 * Turns a normalised scroll position into an anchored position for the content and reports changes
 * to listeners. The position is stored and the content moved before any listener runs, so a
 * listener sees the finished state.
 */
#include "platform/engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/scene/SceneObject.h"

namespace engine {

bool ScrollRect::SetNormalizedPosition(const Vector2& position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
    const Vector2 clamped(std::clamp(position.x, 0.0f, 1.0f), std::clamp(position.y, 0.0f, 1.0f));
    // Compared after clamping, so pushing further past an end neither moves the content nor calls
    // the listeners.
    if (clamped == position_) return true;
    position_ = clamped;
    const auto moved = content.lock();
    const auto view = std::dynamic_pointer_cast<RectTransform>(transform());
    if (moved && view) {
        const Rect c = moved->rect(), v = view->rect();
        const float spareX = std::max(0.0f, c.width - v.width), spareY = std::max(0.0f, c.height - v.height);
        // Content 300 high in a view of 100 has 200 to spare: y = 1 gives 0, y = 0.25 gives 150
        // and y = 0 gives 200. Content smaller than the view has none and stays at 0.
        moved->SetAnchoredPosition(Vector2(-spareX * position_.x, spareY * (1.0f - position_.y)));
    }
    // A listener may add or remove listeners: call the ones there were.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners)
        if (listener) listener(position_);
    return true;
}

int ScrollRect::AddValueChangedListener(ValueChanged listener) {
    // Ids count up and are not reused after a removal, so an old id cannot remove a newer
    // listener.
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void ScrollRect::RemoveValueChangedListener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace engine
