// 1,000 physics ray casts against 1,000 colliders (boxes, spheres and capsules spread through a
// 100-unit cube), through the collider tree, against a plain loop that tests each ray against
// every one of the same colliders' shapes and keeps the nearest hit.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace {

// Builds a scene from a fixed random seed, keeping each collider twice: as a live object that
// Physics::Raycast can find, and as a ColliderShape in a flat list for the plain loop. The same
// rays then go through both paths, each timed on its own. Both hit counts are reported beside the
// times, so a disagreement between the two shows up in the output.
constexpr int kColliders = 1000;
constexpr int kRays = 1000;

}  // namespace

ZORV_BENCH(raycast_1000_colliders) {
    using namespace engine;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-50, 50), size(0.5f, 4), angle(0, 360);
    std::vector<std::shared_ptr<SceneObject>> objects;
    std::vector<ColliderShape> shapes;
    for (int i = 0; i < kColliders; ++i) {
        auto o = SceneObject::Create("collider");
        o->transform()->SetPosition({place(random), place(random), place(random)});
        o->transform()->SetEulerAngles({angle(random), angle(random), 0});
        std::shared_ptr<Collider> c;
        // Deals the kinds out in turn: for 1000 colliders, 334 boxes, 333 spheres and 333
        // capsules.
        if (i % 3 == 0) {
            auto box = o->AddComponent<BoxCollider>();
            box->SetSize({size(random), size(random), size(random)});
            c = box;
        } else if (i % 3 == 1) {
            auto sphere = o->AddComponent<SphereCollider>();
            sphere->SetRadius(size(random) / 2);
            c = sphere;
        } else {
            auto capsule = o->AddComponent<CapsuleCollider>();
            // Draws of 0.5 to 4 give radii of 0.125 to 1, and heights of 1 to 8 below.
            capsule->SetRadius(size(random) / 4);
            capsule->SetHeight(size(random) * 2);
            c = capsule;
        }
        // Taken only after position, rotation and size are set, since the list is not refreshed
        // later.
        shapes.push_back(c->WorldShape());
        objects.push_back(o);
    }
    std::vector<Ray> rays;
    for (int i = 0; i < kRays; ++i)
        rays.emplace_back(Vector3(place(random), place(random), place(random)),
                          Vector3(place(random), place(random), place(random)));
    Physics::SyncTransforms();

    int treeHits = 0;
    const double tree = bench::TimePerCall([&] {
        // The timed body can run many times; without this reset the hits of all runs would add up.
        treeHits = 0;
        RaycastHit hit;
        for (const Ray& ray : rays) treeHits += Physics::Raycast(ray, &hit) ? 1 : 0;
    });
    int loopHits = 0;
    const double loop = bench::TimePerCall([&] {
        loopHits = 0;
        for (const Ray& ray : rays) {
            // Starts unbounded and shrinks with each nearer hit, so it also serves as the maximum
            // distance for the remaining shapes.
            float best = Physics::kInfinity, d = 0;
            bool any = false;
            for (const ColliderShape& s : shapes)
                if (s.Raycast(ray, best, &d, nullptr) && d < best) {
                    best = d;
                    any = true;
                }
            loopHits += any ? 1 : 0;
        }
    });
    bench::Report("Physics.Raycast, 1k rays x 1k colliders", tree / kRays * 1e9, "loop over every collider",
                  loop / kRays * 1e9, "ns/ray", bench::Kind::Cost);
    bench::Note("Physics.Raycast, 1k rays x 1k colliders",
                "rays that hit: " + std::to_string(treeHits) + " (loop: " + std::to_string(loopHits) + ")");
    for (const auto& o : objects) Object::DestroyImmediate(o);
}
