// Transform hierarchy math, Euler angles and the quaternion and matrix types beneath.
#include <cmath>

#include "EngineTestSupport.h"
#include "platform/engine/core/Matrix4x4.h"
#include "platform/engine/core/Quaternion.h"

using namespace engine;
using namespace enginetest;

namespace {

// Compares each axis on its own with an absolute tolerance, so one call can report up to three
// failures. Angles passed here are plain numbers as well: 359.9999 does not count as 0.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << "x";
    EXPECT_NEAR(a.y, b.y, eps) << "y";
    EXPECT_NEAR(a.z, b.z, eps) << "z";
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b) {
    // For unit quaternions the dot product is the cosine of half the angle between them, and fabs
    // accepts the -1 that q and -q give. The 1e-5 tolerance still lets through rotations about
    // half a degree apart.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(a, b)), 1.0f, 1e-5f);
}

using TransformTest = EngineTest;

TEST_F(TransformTest, ChildOfRotatedScaledParent) {
    auto parent = SceneObject::Create("parent");
    Transform& p = *parent->transform();
    p.SetPosition({10, 0, 0});
    p.SetEulerAngles({0, 90, 0});
    p.SetLocalScale({2, 2, 2});
    auto child = Child(parent, "child");
    Transform& c = *child->transform();
    // Scaled by the parent to (2, 0, 0), turned to (0, 0, -2), then moved by (10, 0, 0).
    c.SetLocalPosition({1, 0, 0});

    // A turn of 90 degrees about y takes x to -z and z to x.
    ExpectNear(c.position(), {10, 0, -2});
    ExpectNear(c.forward(), {1, 0, 0});
    ExpectNear(c.right(), {0, 0, -1});
    ExpectNear(c.lossyScale(), {2, 2, 2});
    ExpectNear(c.eulerAngles(), {0, 90, 0});

    c.SetPosition({10, 4, 0});
    // The offset from the parent is (0, 4, 0). The turn about y leaves it alone and the scale of 2
    // halves it.
    ExpectNear(c.localPosition(), {0, 2, 0});
    c.SetRotation(Quaternion::identity());
    // To face the world's way the child must undo the parent's 90 degrees. The local angle is -90,
    // reported as 270 because angles are given from 0 up to 360.
    ExpectNear(c.localEulerAngles(), {0, 270, 0});
}

TEST_F(TransformTest, SetParentKeepsWorldPoseOrLocalValues) {
    auto parent = SceneObject::Create("parent");
    parent->transform()->SetPosition({1, 2, 3});
    parent->transform()->SetEulerAngles({0, 0, 90});
    parent->transform()->SetLocalScale({2, 2, 2});

    auto a = SceneObject::Create("a");
    a->transform()->SetPosition({5, 0, 0});
    a->transform()->SetEulerAngles({0, 45, 0});
    // With true the world pose stays and the local values are recomputed, so under a parent of
    // scale 2 the local scale has to become 0.5.
    ASSERT_TRUE(a->transform()->SetParent(parent->transform(), true));
    ExpectNear(a->transform()->position(), {5, 0, 0});
    ExpectNear(a->transform()->eulerAngles(), {0, 45, 0});
    ExpectNear(a->transform()->lossyScale(), {1, 1, 1});
    ExpectNear(a->transform()->localScale(), {0.5f, 0.5f, 0.5f});

    auto b = SceneObject::Create("b");
    b->transform()->SetPosition({5, 0, 0});
    // With false the local values stay and the object moves in the world: (5, 0, 0) is scaled to
    // (10, 0, 0), turned to (0, 10, 0) and moved by (1, 2, 3).
    ASSERT_TRUE(b->transform()->SetParent(parent->transform(), false));
    ExpectNear(b->transform()->localPosition(), {5, 0, 0});
    ExpectNear(b->transform()->position(), {1, 12, 3});  // (10, 0, 0) turned 90 degrees about z

    // Back to a root of the same scene, world pose kept.
    ASSERT_TRUE(b->transform()->SetParent(nullptr, true));
    ExpectNear(b->transform()->position(), {1, 12, 3});
    EXPECT_EQ(b->scene(), SceneManager::GetActiveScene());
    // The object that returns to the root level takes the last place among the scene's roots, here
    // after the parent.
    EXPECT_EQ(SceneManager::GetActiveScene()->GetRootGameObjects().back(), b);
}

// Uneven scales under rotations on two levels skew the world matrix, so no single position,
// rotation and scale can describe it. An inverse built from such a triple would fail here.
TEST_F(TransformTest, TransformPointAndInverseAreInverses) {
    auto a = SceneObject::Create("a");
    a->transform()->SetPosition({1, -2, 3});
    a->transform()->SetEulerAngles({30, 60, 10});
    a->transform()->SetLocalScale({1, 2, 3});
    auto b = Child(a, "b");
    b->transform()->SetLocalPosition({0.5f, 4, -1});
    b->transform()->SetLocalEulerAngles({-20, 5, 170});
    b->transform()->SetLocalScale({0.5f, 1.5f, 2});
    const Transform& t = *b->transform();
    for (const Vector3 p : {Vector3{0, 0, 0}, Vector3{1, 2, 3}, Vector3{-7, 0.25f, 9}}) {
        // Both orders are checked, world to local and back as well as the reverse. Points get a
        // looser tolerance than directions because scale and translation add rounding error.
        ExpectNear(t.InverseTransformPoint(t.TransformPoint(p)), p, 1e-3f);
        ExpectNear(t.TransformPoint(t.InverseTransformPoint(p)), p, 1e-3f);
        ExpectNear(t.InverseTransformDirection(t.TransformDirection(p)), p, 1e-4f);
    }
    ExpectNear(t.TransformPoint({0, 0, 0}), t.position());
    // Direction ignores scale; vector does not.
    EXPECT_NEAR(t.TransformDirection({0, 0, 1}).Magnitude(), 1.0f, 1e-5f);
    ExpectNear(t.TransformVector({0, 0, 1}), (t.localToWorldMatrix().MultiplyVector({0, 0, 1})));
}

TEST(Quaternion, EulerOrderIsZThenXThenY) {
    ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), {0, -1, 0});
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), {1, 0, 0});
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), {0, 1, 0});
    // The rightmost factor acts on a vector first: 10 degrees about z, then 20 about x, then 30
    // about y. Euler takes the same angles in the order x, y, z.
    const Quaternion composed = Quaternion::AngleAxis(30, Vector3::up()) * Quaternion::AngleAxis(20, Vector3::right()) *
                                Quaternion::AngleAxis(10, Vector3::forward());
    ExpectSameRotation(Quaternion::Euler(20, 30, 10), composed);
}

TEST(Quaternion, EulerRoundTrip) {
    // Each pitch lies strictly within 90 degrees of level (271 is -89) and each angle is in 0 to
    // 360, so the same numbers must come back. 89 and 271 sit close to the limit, where rounding
    // in the pitch grows, hence the wider tolerance.
    const Vector3 angles[] = {{0, 0, 0},     {10, 20, 30},   {45, 270, 359}, {300, 10, 200},
                              {89, 45, 45},  {271, 180, 90}, {0, 359.5f, 0}, {60, 120, 240}};
    for (const Vector3& e : angles) {
        SCOPED_TRACE(::testing::Message() << e.x << "," << e.y << "," << e.z);
        const Vector3 back = Quaternion::Euler(e).EulerAngles();
        ExpectNear(back, e, 2e-3f);
        ExpectSameRotation(Quaternion::Euler(back), Quaternion::Euler(e));
    }
    // Beyond the +-90 degree pitch the angles change form but the rotation is the same.
    for (const Vector3& e : {Vector3{120, 30, 40}, Vector3{90, 30, 40}, Vector3{-90, 10, 0}}) {
        const Vector3 back = Quaternion::Euler(e).EulerAngles();
        for (float c : {back.x, back.y, back.z}) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LT(c, 360.0f);
        }
        ExpectSameRotation(Quaternion::Euler(back), Quaternion::Euler(e));
    }
}

TEST(Quaternion, InverseSlerpLookRotation) {
    const Quaternion q = Quaternion::Euler(33, -71, 12);
    ExpectSameRotation(q * Quaternion::Inverse(q), Quaternion::identity());
    const Quaternion half = Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
    ExpectSameRotation(half, Quaternion::Euler(0, 45, 0));
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
    const Vector3 dir = Vector3{1, 2, -3}.Normalized();
    ExpectNear(Quaternion::LookRotation(dir) * Vector3::forward(), dir);
    // The cross product of up and forward is zero here, so the sideways axis needs another source.
    // Only the forward direction is checked, not the roll about it.
    ExpectNear(Quaternion::LookRotation({0, 1, 0}) * Vector3::forward(), {0, 1, 0});  // up parallel to forward
}

TEST(Matrix4x4, TrsInverseAndPoints) {
    const Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
    const Matrix4x4 id = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.at(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
    // The determinant is the product of the scales, 2 * 3 * 4. Rotation contributes 1 and
    // translation nothing.
    EXPECT_NEAR(m.Determinant(), 24.0f, 1e-3f);
    ExpectNear(m.MultiplyPoint3x4({0, 0, 0}), {1, 2, 3});
    ExpectNear(m.MultiplyPoint({1, 0, 0}), Quaternion::Euler(10, 20, 30) * Vector3{2, 0, 0} + Vector3{1, 2, 3});
    // A zero scale on x leaves nothing to invert. The result must be exactly a default-constructed
    // matrix, not infinities or NaN.
    EXPECT_EQ(Matrix4x4::Scale({0, 1, 1}).Inverse(), Matrix4x4{});  // singular
}

TEST_F(TransformTest, HierarchyOperations) {
    auto root = SceneObject::Create("root");
    auto a = Child(root, "a");
    auto b = Child(root, "b");
    auto c = Child(a, "c");
    // Counts direct children only; c, under a, is not included.
    EXPECT_EQ(root->transform()->childCount(), 2);
    EXPECT_EQ(root->transform()->GetChild(1), b->transform());
    EXPECT_EQ(root->transform()->GetChild(2), nullptr);
    EXPECT_EQ(root->transform()->Find("a/c"), c->transform());
    EXPECT_EQ(c->transform()->root(), root->transform());
    EXPECT_TRUE(c->transform()->IsChildOf(*root->transform()));

    // No cycles.
    EXPECT_FALSE(root->transform()->SetParent(c->transform()));
    EXPECT_FALSE(a->transform()->SetParent(a->transform()));
    EXPECT_EQ(c->transform()->parent(), a->transform());

    b->transform()->SetAsFirstSibling();
    EXPECT_EQ(b->transform()->GetSiblingIndex(), 0);
    EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);
    // An index past the end is clamped to the last place, 1 of the two children.
    b->transform()->SetSiblingIndex(99);
    EXPECT_EQ(b->transform()->GetSiblingIndex(), 1);

    root->transform()->SetPosition({0, 5, 0});
    // Detaching keeps the world pose: c got its height of 5 from root and must still have it as a
    // root itself.
    a->transform()->DetachChildren();
    EXPECT_EQ(c->transform()->parent(), nullptr);
    ExpectNear(c->transform()->position(), {0, 5, 0});

    // Only with the object: a transform alone cannot be destroyed.
    Object::DestroyImmediate(a->transform());
    EXPECT_FALSE(a->transform()->IsDestroyed());
}

TEST_F(TransformTest, RotateTranslateLookAt) {
    auto obj = SceneObject::Create("o");
    Transform& t = *obj->transform();
    t.Rotate({0, 90, 0});
    t.Translate({0, 0, 2});  // along its own forward, now +x
    ExpectNear(t.position(), {2, 0, 0});
    t.Translate({0, 0, 2}, Space::World);
    ExpectNear(t.position(), {2, 0, 2});
    // In world space the turn is about the world's x axis, which forward already lies along, so
    // only up moves, from y to z.
    t.Rotate(Vector3::right(), 90, Space::World);
    ExpectNear(t.forward(), {1, 0, 0});
    ExpectNear(t.up(), {0, 0, 1});
    // The target is straight above the object at (2, 0, 2), so forward ends up parallel to the
    // world's up.
    t.LookAt(Vector3{2, 10, 2});
    ExpectNear(t.forward(), {0, 1, 0});
}

}  // namespace
