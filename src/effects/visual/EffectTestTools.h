#pragma once
// Tools for trying the numbered effects (1 to 21) on a role while authoring.
//
// MeshRendererEffectTest::TestEffect stops the test still running, destroys the effect it made,
// and runs a new test: one frame and 0.1 s later it makes the effect object "Effect<n>" under its
// own object (mEffect), then ends. RoleEffectTest steps its number with NextEffect and
// LastEffect (21 wraps to 1 and 1 to 21), hands it to every MeshRendererEffectTest below it and
// tests each; ClearEffect clears each. Main thread.
#include <memory>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"

namespace effects {

inline constexpr int kFirstTestEffect = 1;
inline constexpr int kLastTestEffect = 21;

class MeshRendererEffectTest : public engine::Behaviour {
public:
    int mCurrentEffect = 0;
    std::weak_ptr<engine::SceneObject> mEffect;  // the effect made last

    void TestEffect();
    // Stops the running test and destroys its effect.
    void ClearEffect();
    bool isTesting() const { return running_.IsRunning(); }

private:
    engine::Routine Test(int effect);

    engine::RoutineHandle running_;
};

class RoleEffectTest : public engine::Behaviour {
public:
    int mCurrentEffect = 0;
    std::weak_ptr<engine::SceneObject> mEffect;

    void NextEffect();
    void LastEffect();
    // Hands the current number to every MeshRendererEffectTest below and tests each.
    void TestEffect();
    void ClearEffect();
};

}  // namespace effects
