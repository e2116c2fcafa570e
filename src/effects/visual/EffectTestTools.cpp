/*
 * Makes and removes numbered test objects, driving many testers from one number. The role
 * component steps its number and hands it down; each tester clears its last object and starts a
 * delayed routine that makes the next.
 */
#include "effects/visual/EffectTestTools.h"

#include <string>

#include "platform/engine/scene/Transform.h"

namespace effects {

void MeshRendererEffectTest::ClearEffect() {
    // Stopping the routine first keeps a test that is still waiting from making its object after
    // this clear.
    StopRoutine(running_);
    running_ = {};
    if (const auto effect = mEffect.lock(); !engine::IsNullOrDestroyed(effect)) engine::Object::Destroy(effect);
    mEffect.reset();
}

void MeshRendererEffectTest::TestEffect() {
    ClearEffect();
    // The number is passed by value, so changing mCurrentEffect during the wait does not affect
    // this test.
    running_ = StartRoutine(Test(mCurrentEffect));
}

engine::Routine MeshRendererEffectTest::Test(int effect) {
    co_await engine::NextFrame{};
    co_await engine::WaitForSeconds{0.1};
    auto made = engine::SceneObject::Create("Effect" + std::to_string(effect));
    made->transform()->SetParent(transform(), false);
    mEffect = made;
}

void RoleEffectTest::NextEffect() {
    // A number outside the range, such as the initial 0, also goes to 1.
    mCurrentEffect = mCurrentEffect >= kLastTestEffect || mCurrentEffect < kFirstTestEffect ? kFirstTestEffect
                                                                                            : mCurrentEffect + 1;
    TestEffect();
}

void RoleEffectTest::LastEffect() {
    // Here the initial 0 goes to 21, as does 1.
    mCurrentEffect = mCurrentEffect <= kFirstTestEffect || mCurrentEffect > kLastTestEffect ? kLastTestEffect
                                                                                           : mCurrentEffect - 1;
    TestEffect();
}

void RoleEffectTest::TestEffect() {
    for (const auto& test : GetComponentsInChildren<MeshRendererEffectTest>()) {
        test->mCurrentEffect = mCurrentEffect;
        test->TestEffect();
    }
}

void RoleEffectTest::ClearEffect() {
    for (const auto& test : GetComponentsInChildren<MeshRendererEffectTest>()) test->ClearEffect();
}

}  // namespace effects
