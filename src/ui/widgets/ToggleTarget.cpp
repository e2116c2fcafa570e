/*
 * Passes a toggle's value on to two lists of objects. Awake subscribes and applies the current
 * value; later changes arrive through the listener until OnDestroy removes it.
 */
#include "ui/widgets/ToggleTarget.h"

#include "platform/engine/ui/Toggle.h"

namespace ui {
namespace {

void ShowAll(const std::vector<std::weak_ptr<engine::SceneObject>>& group, bool show) {
    for (const auto& weak : group)
        if (const auto object = weak.lock(); !engine::IsNullOrDestroyed(object)) object->SetActive(show);
}

}  // namespace

void ToggleTarget::Awake() {
    const auto object = gameObject();
    const auto toggle = object ? object->GetComponent<engine::Toggle>() : nullptr;
    if (!toggle) return;
    toggle_ = toggle;
    // Weak, so the toggle's listener does not keep this component alive.
    const std::weak_ptr<ToggleTarget> self = std::static_pointer_cast<ToggleTarget>(shared_from_this());
    listener_ = toggle->AddListener([self](bool on) {
        if (const auto target = self.lock(); !engine::IsNullOrDestroyed(target)) target->Apply(on);
    });
    // The listener only hears later changes, so the starting value is applied by hand.
    Apply(toggle->isOn());
}

void ToggleTarget::OnDestroy() {
    if (const auto toggle = toggle_.lock()) toggle->RemoveListener(listener_);
}

void ToggleTarget::Apply(bool isOn) {
    ShowAll(targets, isOn);
    ShowAll(UnselectTargets, !isOn);
}

}  // namespace ui
