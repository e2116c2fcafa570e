/*
 * Switches prepared scene objects on and off, with mEffect naming the one shown last and
 * pendingHide_ the timer that will hide it.
 */
#include "effects/visual/EffectTarget.h"

#include <cmath>

#include "log/Debugger.h"

namespace effects {

void EffectTarget::ShowEffect(int index, float time) {
    const auto effect = index >= 0 && static_cast<size_t>(index) < mEffects.size()
                            ? mEffects[static_cast<size_t>(index)].lock()
                            : nullptr;
    if (engine::IsNullOrDestroyed(effect)) {
        Debugger::LogError("No Effect!!!");
        return;
    }
    // Hiding comes before activating, so showing the same effect again does not leave it switched
    // off.
    HideEffect();
    effect->SetActive(true);
    mEffect = effect;
    // HideEffect acts on whatever mEffect names when the timer ends, so an old timer left running
    // would cut the new effect short.
    StopRoutine(pendingHide_);
    pendingHide_ = {};
    if (time > 0 && std::isfinite(time)) pendingHide_ = StartRoutine(HideAfter(time));
}

void EffectTarget::HideEffect() {
    if (const auto shown = mEffect.lock(); !engine::IsNullOrDestroyed(shown)) shown->SetActive(false);
}

engine::Routine EffectTarget::HideAfter(double seconds) {
    co_await engine::WaitForSeconds{seconds};
    HideEffect();
}

}  // namespace effects
