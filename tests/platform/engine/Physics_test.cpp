// Physics ray casts: each collider kind hit where its surface is, the nearest hit across many,
// layer masks and triggers, colliders with no size never hit, odd rays refused, the tree's
// answers equal to a plain loop over every collider on a crowded scene, and moved colliders seen
// once synchronised. Overlap tests between the kinds, which the trigger step relies on.
#include <cmath>
#include <limits>
#include <random>

#include "EngineTestSupport.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/Physics.h"

using namespace engine;
using namespace enginetest;

namespace {

// Every ordered comparison with NaN is false, so a guard such as size <= 0 lets it through. The
// tests use it as a size, a ray origin and a distance.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The size is the full edge length, unlike the half sizes that ColliderShape::Box() takes further
// down; euler is in degrees.
std::shared_ptr<BoxCollider> Box(const Vector3& at, const Vector3& size, const Vector3& euler = {}) {
    auto o = SceneObject::Create("box");
    o->transform()->SetPosition(at);
    o->transform()->SetEulerAngles(euler);
    auto c = o->AddComponent<BoxCollider>();
    c->SetSize(size);
    return c;
}

std::shared_ptr<SphereCollider> Sphere(const Vector3& at, float radius) {
    auto o = SceneObject::Create("sphere");
    o->transform()->SetPosition(at);
    auto c = o->AddComponent<SphereCollider>();
    c->SetRadius(radius);
    return c;
}

// The height is the whole length with both caps, and direction is the number of the axis it lies
// along. Height 4 at z = 5 along Z reaches from 3 to 7.
std::shared_ptr<CapsuleCollider> Capsule(const Vector3& at, float radius, float height, int direction) {
    auto o = SceneObject::Create("capsule");
    o->transform()->SetPosition(at);
    auto c = o->AddComponent<CapsuleCollider>();
    c->SetRadius(radius);
    c->SetHeight(height);
    c->SetDirection(direction);
    return c;
}

using PhysicsTest = EngineTest;

TEST_F(PhysicsTest, EveryKindIsHitOnItsSurface) {
    struct Case {
        const char* name;
        // A function and not a collider, so that each shape enters the scene only when its case
        // runs; built together, they could stand in one another's rays.
        std::function<std::shared_ptr<Collider>()> make;
        Ray ray;
        float distance;
        // Left at zero where the normal is not checked, as for the box met edge first.
        Vector3 normal;
    };
    // The distances follow from the shapes. The box of edge 2 at z = 10 is met at 10 - 1 = 9;
    // turned 45 degrees, its half diagonal sqrt(2) faces the ray, giving about 8.586. The capsule
    // of length 4 at z = 5 is met at 5 - 2 = 3, and the one whose height 0.5 is less than twice
    // its radius 1 at 5 - 1 = 4. A ray that starts inside reports distance 0 and a normal against
    // its own direction.
    const Case cases[] = {
        {"box face", [] { return Box({0, 0, 10}, {2, 2, 2}); }, Ray({0, 0, 0}, {0, 0, 1}), 9, {0, 0, -1}},
        {"box turned 45 degrees, its edge first", [] { return Box({0, 0, 10}, {2, 2, 2}, {0, 45, 0}); },
         Ray({0, 0, 0}, {0, 0, 1}), 10 - std::sqrt(2.0f), {}},
        {"box scaled by its object", [] {
             auto b = Box({0, 0, 10}, {1, 1, 1});
             b->transform()->SetLocalScale({4, 4, -4});  // mirrored: the size still counts
             return b;
         }, Ray({0, 0, 0}, {0, 0, 1}), 8, {0, 0, -1}},
        {"box with an offset centre", [] {
             auto b = Box({0, 0, 10}, {2, 2, 2});
             b->SetCenter({0, 0, 3});
             return b;
         }, Ray({0, 0, 0}, {0, 0, 1}), 12, {0, 0, -1}},
        {"sphere", [] { return Sphere({0, 5, 0}, 1); }, Ray({0, 0, 0}, {0, 1, 0}), 4, {0, -1, 0}},
        {"capsule side", [] { return Capsule({5, 0, 0}, 0.5f, 4, CapsuleCollider::Y); }, Ray({0, 1, 0}, {1, 0, 0}),
         4.5f, {-1, 0, 0}},
        {"capsule cap", [] { return Capsule({0, 0, 5}, 0.5f, 4, CapsuleCollider::Z); }, Ray({0, 0, 0}, {0, 0, 1}),
         3, {0, 0, -1}},
        {"capsule shorter than its width is a sphere", [] { return Capsule({0, 0, 5}, 1, 0.5f, CapsuleCollider::X); },
         Ray({0, 0, 0}, {0, 0, 1}), 4, {0, 0, -1}},
        {"ray starting inside", [] { return Sphere({0, 0, 0}, 3); }, Ray({1, 0, 0}, {0, 0, 1}), 0, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto collider = c.make();
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(c.ray, &hit));
        EXPECT_EQ(hit.collider, collider);
        EXPECT_EQ(hit.gameObject(), collider->gameObject());
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
        EXPECT_NEAR(Vector3::Distance(hit.point, c.ray.GetPoint(c.distance)), 0, 1e-4f);
        if (c.normal.SqrMagnitude() > 0) EXPECT_NEAR(Vector3::Distance(hit.normal, c.normal), 0, 1e-4f);
        // Not as far as the surface: no hit.
        if (c.distance > 0) EXPECT_FALSE(Physics::Raycast(c.ray, nullptr, c.distance * 0.99f));
        Object::DestroyImmediate(collider->gameObject());
    }
}

TEST_F(PhysicsTest, NearestHitByLayerMaskAndTriggers) {
    // Along the ray the near surfaces stand at 0.5 (ignored), 2.5 (nearBox, a trigger), 5.5
    // (midSphere) and 8.5 (farBox), so the changes of mask and trigger setting below each bring a
    // different one to the front.
    auto nearBox = Box({0, 0, 3}, {1, 1, 1});
    auto midSphere = Sphere({0, 0, 6}, 0.5f);
    auto farBox = Box({0, 0, 9}, {1, 1, 1});
    auto ignored = Box({0, 0, 1}, {1, 1, 1});
    ignored->gameObject()->SetLayer(Layers::IgnoreRaycast);
    const int roles = Layers::NameToLayer("Roles");
    ASSERT_GE(roles, 0);
    midSphere->gameObject()->SetLayer(roles);
    nearBox->SetIsTrigger(true);

    const Ray ray({0, 0, 0}, {0, 0, 1});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, &hit));  // the default mask leaves out Ignore Raycast
    EXPECT_EQ(hit.collider, nearBox);
    ASSERT_TRUE(Physics::Raycast(ray, &hit, Physics::kInfinity, Physics::kAllLayers));
    EXPECT_EQ(hit.collider, ignored);
    ASSERT_TRUE(Physics::Raycast(ray, &hit, Physics::kInfinity, Physics::kDefaultRaycastLayers, false));
    EXPECT_EQ(hit.collider, midSphere);  // triggers left out
    // A mask has one bit for each layer. nearBox is on this layer too but is a trigger, so farBox
    // is left; with a limit of 8 its face at 8.5 is out of reach.
    ASSERT_TRUE(Physics::Raycast(ray, &hit, Physics::kInfinity, 1u << Layers::Default, false));
    EXPECT_EQ(hit.collider, farBox);
    EXPECT_FALSE(Physics::Raycast(ray, &hit, 8, 1u << Layers::Default, false));
    EXPECT_FALSE(Physics::Raycast(ray, &hit, Physics::kInfinity, 0));

    const auto all = Physics::RaycastAll(ray);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider, nearBox);
    EXPECT_EQ(all[1].collider, midSphere);
    EXPECT_EQ(all[2].collider, farBox);

    // Disabled colliders and inactive objects are not there.
    nearBox->SetEnabled(false);
    midSphere->gameObject()->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_EQ(hit.collider, farBox);
    // This destroys the collider, not its object. The box on the Ignore Raycast layer is still
    // there, but the default mask passes it by.
    Object::DestroyImmediate(farBox);
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
}

TEST_F(PhysicsTest, EmptyScenesCollidersWithoutSizeAndOddRays) {
    const Ray ray({0, 0, 0}, {0, 0, 1});
    RaycastHit hit;
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
    EXPECT_TRUE(Physics::RaycastAll(ray).empty());

    // Each of these stands across the ray at z = 5, so a size of zero, below zero or NaN that was
    // taken as real could show up as a hit.
    Box({0, 0, 5}, {0, 1, 1});
    Box({0, 0, 5}, {-2, 2, 2});
    Box({0, 0, 5}, {kNaN, 1, 1});
    Sphere({0, 0, 5}, 0);
    Sphere({0, 0, 5}, -1);
    Capsule({0, 0, 5}, 0, 2, CapsuleCollider::Z);
    Capsule({0, 0, 5}, 1, -2, CapsuleCollider::Z);
    auto flat = Box({0, 0, 5}, {1, 1, 1});
    flat->transform()->SetLocalScale({1, 0, 1});
    EXPECT_FALSE(Physics::Raycast(ray, &hit, Physics::kInfinity, Physics::kAllLayers));
    EXPECT_TRUE(flat->bounds().empty());
    Physics::Step();  // nothing to meet, nothing to fail

    // With a real box in the way the plain ray hits, so the misses that follow come from the odd
    // rays and distances and not from an empty scene.
    auto real = Box({0, 0, 5}, {1, 1, 1});
    EXPECT_TRUE(Physics::Raycast(ray, &hit));
    for (const Ray& odd : {Ray({0, 0, 0}, {0, 0, 0}), Ray({kNaN, 0, 0}, {0, 0, 1})})
        EXPECT_FALSE(Physics::Raycast(odd, &hit));
    for (float distance : {0.0f, -1.0f, kNaN}) EXPECT_FALSE(Physics::Raycast(ray, &hit, distance));
    auto capsule = Capsule({0, 50, 0}, 1, 2, CapsuleCollider::Z);
    EXPECT_FALSE(capsule->SetDirection(3));
    EXPECT_EQ(capsule->direction(), CapsuleCollider::Z);
}

TEST_F(PhysicsTest, TheTreeAnswersAsALoopOverEveryCollider) {
    // The seed is fixed, so a failing ray number leads to the same scene when the same build runs
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-30, 30), size(0.2f, 3), angle(0, 360);
    std::vector<std::shared_ptr<Collider>> colliders;
    for (int i = 0; i < 600; ++i) {
        const Vector3 at(place(random), place(random), place(random));
        switch (i % 3) {
            case 0: colliders.push_back(Box(at, {size(random), size(random), size(random)}, {angle(random), angle(random), 0})); break;
            case 1: colliders.push_back(Sphere(at, size(random))); break;
            default: colliders.push_back(Capsule(at, size(random) / 2, size(random) * 2, (i / 3) % 3)); break;
        }
    }
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Ray ray({place(random), place(random), place(random)}, {place(random), place(random), place(random)});
        float best = Physics::kInfinity;
        std::shared_ptr<Collider> nearest;
        for (const auto& c : colliders) {
            float d = 0;
            // The best distance so far is passed as the limit, so later shapes need only beat it;
            // the strict < keeps the first of two equal ones.
            if (c->WorldShape().Raycast(ray, best, &d, nullptr) && d < best) {
                best = d;
                nearest = c;
            }
        }
        RaycastHit hit;
        const bool got = Physics::Raycast(ray, &hit);
        ASSERT_EQ(got, nearest != nullptr) << "ray " << i;
        if (!got) continue;
        ++hits;
        // Distances are compared and not colliders, because shapes can overlap here and tie, for
        // example at 0 when a ray starts inside two of them.
        EXPECT_NEAR(hit.distance, best, 1e-3f) << "ray " << i;
    }
    EXPECT_GT(hits, 50);  // the scene is crowded enough for the comparison to mean something
}

TEST_F(PhysicsTest, MovedCollidersAreSeenFromTheNextSynchronisation) {
    auto box = Box({0, 0, 5}, {1, 1, 1});
    const Ray ray({0, 0, 0}, {0, 0, 1});
    // This first cast finds the box where it stands, so a tree that kept the old place would still
    // report it after the move.
    ASSERT_TRUE(Physics::Raycast(ray, nullptr));
    box->transform()->SetPosition({0, 10, 5});
    Physics::SyncTransforms();
    EXPECT_FALSE(Physics::Raycast(ray, nullptr));
    box->transform()->SetPosition({0, 0, 5});
    Frame();  // the frame's physics step synchronises
    EXPECT_TRUE(Physics::Raycast(ray, nullptr));
}

TEST_F(PhysicsTest, OverlapsBetweenTheKinds) {
    const Vector3 axes[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};
    const Quaternion turn = Quaternion::Euler(0, 45, 0);
    const Vector3 turned[3] = {turn * Vector3::right(), turn * Vector3::up(), turn * Vector3::forward()};
    // The last argument holds half sizes: this box runs from -1 to 1 on each axis, so an equal one
    // overlaps it at 1.9 and is clear of it at 2.1.
    const auto box = ColliderShape::Box({0, 0, 0}, axes, {1, 1, 1});
    struct Case {
        const char* name;
        ColliderShape other;
        bool overlaps;
    };
    // For the turned box at (1.6, 0, 1.6) the bounds begin at 1.6 - 0.707 = 0.893, inside the
    // first box. Along the diagonal between them its near face lies at 2.263 - 0.5 = 1.763, while
    // the first box's corner reaches only 1.414, so a gap remains. The spheres are 0.707 and 0.849
    // from the nearest edge, against radii 0.75 and 0.8. The capsules' axis runs 2 away from the
    // face at z = 1.
    const Case cases[] = {
        {"box touching box", ColliderShape::Box({1.9f, 0, 0}, axes, {1, 1, 1}), true},
        {"box apart", ColliderShape::Box({2.1f, 0, 0}, axes, {1, 1, 1}), false},
        // Its corner reaches 1 + sqrt(2) * 0.5 = 1.707 towards the box; bounds alone would say yes.
        // A box turned 45 degrees reaches sqrt(2) / 2 of its side along x and z.
        {"turned box, its corner inside", ColliderShape::Box({1.6f, 0, 0}, turned, {0.5f, 0.5f, 0.5f}), true},
        {"turned box beside a corner: the bounds meet, the boxes do not",
         ColliderShape::Box({1.6f, 0, 1.6f}, turned, {0.5f, 0.5f, 0.5f}), false},
        {"sphere near a corner", ColliderShape::Sphere({1.5f, 1.5f, 0}, 0.75f), true},
        {"sphere off a corner", ColliderShape::Sphere({1.6f, 1.6f, 0}, 0.8f), false},
        {"capsule across the box", ColliderShape::Capsule({-5, 0, 3}, {5, 0, 3}, 2.1f), true},
        {"capsule along it", ColliderShape::Capsule({-5, 0, 3}, {5, 0, 3}, 1.9f), false},
        {"empty box", ColliderShape::Box({0, 0, 0}, axes, {0, 1, 1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(box.Overlaps(c.other), c.overlaps);
        // Each pair is asked both ways round, since the answer must not depend on which shape
        // comes first.
        EXPECT_EQ(c.other.Overlaps(box), c.overlaps);
    }
    const auto a = ColliderShape::Capsule({0, 0, 0}, {0, 4, 0}, 0.5f);
    // The two axes pass at 0.9 and then 1.1, against radii that add up to 1. The sphere's centre
    // is 1.4 beyond the end of the axis, within 0.5 + 1 = 1.5.
    EXPECT_TRUE(a.Overlaps(ColliderShape::Capsule({0.9f, 2, -3}, {0.9f, 2, 3}, 0.5f)));
    EXPECT_FALSE(a.Overlaps(ColliderShape::Capsule({1.1f, 2, -3}, {1.1f, 2, 3}, 0.5f)));
    EXPECT_TRUE(a.Overlaps(ColliderShape::Sphere({0, 5.4f, 0}, 1)));
}

}  // namespace
