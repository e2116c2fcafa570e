// Spring bones on the frame clock: a bone at rest stays at rest; a jolt of its parent swings the
// bone behind the motion and the swing dies down back to the rest pose; a steady pull holds it at
// a tilt; long frames stay finite; Reset takes the current pose as the new rest.
#include <cmath>

#include "EngineTestSupport.h"
#include "platform/engine/physics/SpringBone.h"

using namespace engine;
using namespace enginetest;

namespace {

class SpringBoneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = SceneObject::Create("hips");
        auto hair = Child(root, "hair");
        tip = Child(hair, "tip");
        tip->transform()->SetLocalPosition({0, -1, 0});
        bone = hair->AddComponent<SpringBone>();
        bone->child = tip->transform();
    }
    // Degrees between where the bone points and straight down.
    float Tilt() const {
        const Vector3 dir = (tip->transform()->position() - bone->transform()->position()).Normalized();
        return std::acos(std::clamp(Vector3::Dot(dir, {0, -1, 0}), -1.0f, 1.0f)) * 57.29578f;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) Frame(1.0 / 30);
    }

    std::shared_ptr<SceneObject> root, tip;
    std::shared_ptr<SpringBone> bone;
};

TEST_F(SpringBoneTest, AJoltSwingsTheBoneAndTheSwingDiesDown) {
    Run(30);
    EXPECT_LT(Tilt(), 1e-3f);  // at rest it stays at rest
    EXPECT_NEAR(Vector3::Distance(bone->tipPosition(), tip->transform()->position()), 0, 1e-4f);

    root->transform()->SetPosition({0.5f, 0, 0});
    Run(2);
    // The tip lags behind the jolt: the bone points back, against the motion.
    EXPECT_GT(Tilt(), 5);
    EXPECT_LT(tip->transform()->position().x, 0.5f);
    float peak = 0;
    for (int i = 0; i < 10; ++i) {
        Run(1);
        peak = std::max(peak, Tilt());
    }
    Run(120);
    EXPECT_LT(Tilt(), 0.5f);
    EXPECT_LT(Tilt(), peak / 10);
    // The bone keeps its length throughout.
    EXPECT_NEAR(Vector3::Distance(tip->transform()->position(), bone->transform()->position()), 1, 1e-4f);
}

TEST_F(SpringBoneTest, ASteadyPullHoldsATiltAndLongFramesStayFinite) {
    bone->gravity = {20, 0, 0};
    Run(150);
    const float held = Tilt();
    EXPECT_GT(held, 5);
    EXPECT_GT(tip->transform()->position().x, 0);
    Run(10);
    EXPECT_NEAR(Tilt(), held, 0.1f);

    bone->stiffness = 5000;
    for (int i = 0; i < 5; ++i) Frame(0.3);
    const Vector3 p = tip->transform()->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));

    // Reset: the pose now is the rest pose, so with no pull it no longer moves.
    bone->gravity = {};
    bone->Reset();
    const float tilted = Tilt();
    Run(30);
    EXPECT_NEAR(Tilt(), tilted, 0.01f);
}

}  // namespace
