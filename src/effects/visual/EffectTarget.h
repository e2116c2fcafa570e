#pragma once
// EffectTarget: shows one of its effects at a time. ShowEffect(index, time) hides the effect shown
// last, shows mEffects[index], and when time > 0 hides it again after that many seconds; a
// second ShowEffect cancels the hide still pending. An index past the end or an empty slot logs
// "No Effect!!!" and changes nothing. Main thread.
#include <memory>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"

namespace effects {

class EffectTarget : public engine::Behaviour {
public:
    std::vector<std::weak_ptr<engine::SceneObject>> mEffects;
    std::weak_ptr<engine::SceneObject> mEffect;  // the effect shown last

    void ShowEffect(int index, float time);
    // Hides the effect shown last.
    void HideEffect();

private:
    engine::Routine HideAfter(double seconds);

    engine::RoutineHandle pendingHide_;
};

}  // namespace effects
