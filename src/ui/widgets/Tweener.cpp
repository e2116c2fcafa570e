/*
 * Runs timed changes of scale and alpha as closures in one list. ScaleTo and FadeTo capture the
 * starting value at the call, Add queues the closure, and Update advances it until it reaches the
 * end or reports its target gone. A new tween does not stop an older one on the same value; call
 * Kill first if it should.
 */
#include "ui/widgets/Tweener.h"

#include <algorithm>

#include "platform/engine/core/Time.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Graphic.h"

namespace ui {

std::shared_ptr<Tweener> Tweener::Of(const std::shared_ptr<engine::SceneObject>& object) {
    if (engine::IsNullOrDestroyed(object)) return nullptr;
    if (auto existing = object->GetComponent<Tweener>()) return existing;
    return object->AddComponent<Tweener>();
}

// Looks without adding, so an object that has no tweener does not gain one.
void Tweener::KillAll(const std::shared_ptr<engine::SceneObject>& object) {
    if (engine::IsNullOrDestroyed(object)) return;
    if (const auto tweener = object->GetComponent<Tweener>()) tweener->Kill();
}

void Tweener::ScaleTo(const engine::Vector3& to, float seconds, Done done) {
    const std::weak_ptr<engine::Transform> weak = transform();
    const engine::Vector3 from = transform()->localScale();
    Add({[weak, from, to](float p) {
             const auto t = weak.lock();
             if (!t) return false;
             t->SetLocalScale(engine::Vector3::Lerp(from, to, p));
             return true;
         },
         seconds, 0, std::move(done)});
}

void Tweener::FadeTo(const std::shared_ptr<engine::Graphic>& graphic, float to, float seconds, Done done) {
    if (!graphic) return;
    const std::weak_ptr<engine::Graphic> weak = graphic;
    const float from = graphic->color.a;
    Add({[weak, from, to](float p) {
             const auto g = weak.lock();
             if (engine::IsNullOrDestroyed(g)) return false;
             g->color.a = from + (to - from) * p;
             return true;
         },
         seconds, 0, std::move(done)});
}

void Tweener::Kill() {
    tweens_.clear();
    ++generation_;
}

void Tweener::Add(Tween tween) {
    // Zero, negative and NaN durations all become 0: the tween jumps to its target and completes
    // in the next update it gets.
    if (!(tween.seconds > 0)) tween.seconds = 0;
    tweens_.push_back(std::move(tween));
}

void Tweener::Update() {
    const float dt = static_cast<float>(engine::Time::deltaTime());
    const unsigned generation = generation_;
    // Completions may start or kill tweens: finished ones are taken out before any runs.
    std::vector<Done> finished;
    std::erase_if(tweens_, [&](Tween& t) {
        t.elapsed += dt;
        // Capped so the last step lands on the target: 0.6 s into a 0.5 s tween gives 1, not 1.2.
        const float p = t.seconds > 0 ? std::min(1.0f, t.elapsed / t.seconds) : 1.0f;
        // Removed without its completion, since the target has gone.
        if (!t.apply(p)) return true;
        if (p < 1.0f) return false;
        if (t.done) finished.push_back(std::move(t.done));
        return true;
    });
    for (auto& done : finished) {
        // A completion that calls Kill also cancels those still waiting in this pass.
        if (generation != generation_) break;
        done();
    }
}

}  // namespace ui
