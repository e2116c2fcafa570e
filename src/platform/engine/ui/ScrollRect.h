#pragma once
// ScrollRect: a view that scrolls its content rectangle. The normalised position runs from (0, 0)
// (content at its left and bottom end) to (1, 1) (right and top end); setting it moves the
// content by the part that is larger than the view, and tells every value-changed listener the
// new position when it changed. Main thread.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/RectTransform.h"

namespace engine {

class ScrollRect : public Behaviour {
public:
    using ValueChanged = std::function<void(const Vector2& position)>;

    std::weak_ptr<RectTransform> content;

    Vector2 normalizedPosition() const { return position_; }
    // Each axis clamped to [0, 1]; false (nothing changed) for a value that is not a number.
    bool SetNormalizedPosition(const Vector2& position);

    // Returns an id for RemoveValueChangedListener.
    int AddValueChangedListener(ValueChanged listener);
    void RemoveValueChangedListener(int id);

private:
    Vector2 position_{0, 1};
    int nextListener_ = 1;
    std::vector<std::pair<int, ValueChanged>> listeners_;
};

}  // namespace engine
