#pragma once
// Tweener: the running tweens of one object, advanced every frame with game time. A tween eases
// a value from where it was to a target over a duration (linearly), then calls its completion;
// Kill stops every tween of the object without completing it. A tween whose target object has
// gone ends quietly. The widgets' scale pops and fades run here. Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {
class Graphic;
class SceneObject;
}  // namespace engine

namespace ui {

class Tweener : public engine::Behaviour {
public:
    using Done = std::function<void()>;

    // The object's tweener, added on first use; null for a missing object.
    static std::shared_ptr<Tweener> Of(const std::shared_ptr<engine::SceneObject>& object);
    // Stops the object's tweens, when it has any.
    static void KillAll(const std::shared_ptr<engine::SceneObject>& object);

    // The object's local scale to `to` over `seconds`.
    void ScaleTo(const engine::Vector3& to, float seconds, Done done = {});
    // The graphic's colour alpha to `to` over `seconds`.
    void FadeTo(const std::shared_ptr<engine::Graphic>& graphic, float to, float seconds, Done done = {});
    void Kill();
    size_t running() const { return tweens_.size(); }

protected:
    void Update() override;

private:
    struct Tween {
        std::function<bool(float progress)> apply;  // false: its target has gone
        float seconds = 0;
        float elapsed = 0;
        Done done;
    };
    void Add(Tween tween);

    std::vector<Tween> tweens_;
    unsigned generation_ = 0;  // bumped by Kill, so a completion that kills stops the pass
};

}  // namespace ui
