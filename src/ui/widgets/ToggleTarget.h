#pragma once
// ToggleTarget: a toggle that switches two groups of objects. When it wakes on an object with a
// Toggle it follows the toggle's value, applying the current one at once: on shows every object
// of `targets` and hides every object of `UnselectTargets`, off the opposite. Empty slots and
// objects that have gone are skipped. Main thread.
#include <memory>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
class Toggle;
}

namespace ui {

class ToggleTarget : public engine::Behaviour {
public:
    std::vector<std::weak_ptr<engine::SceneObject>> targets;
    std::vector<std::weak_ptr<engine::SceneObject>> UnselectTargets;

    void Apply(bool isOn);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::weak_ptr<engine::Toggle> toggle_;
    int listener_ = 0;
};

}  // namespace ui
