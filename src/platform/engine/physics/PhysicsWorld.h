#pragma once
// Inside the engine: the one set of colliders the physics queries and the trigger step share.
//
// Colliders enter the set when they are made and leave it when destroyed. A snapshot of the
// shapes of those that take part, and the tree over their bounds, is taken again whenever it is
// stale (a collider came, went or changed) before a query, and at every step. Contacts are kept
// between steps by the pair of collider ids, so that enter, stay and exit follow from comparing
// one step's overlaps with the previous step's. Main thread.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/physics/Bvh.h"
#include "platform/engine/physics/ColliderShape.h"
#include "platform/engine/physics/RaycastHit.h"

namespace engine {

class Collider;

class PhysicsWorld {
public:
    static PhysicsWorld& Instance();

    void Add(Collider* collider);
    void Remove(Collider* collider);
    void MarkStale() { stale_ = true; }

    // Takes the snapshot again if it is stale (or always, when forced).
    void Sync(bool force);
    // Every hit the ray makes within maxDistance; only the nearest when `nearestOnly`.
    std::vector<RaycastHit> Raycast(const Ray& ray, float maxDistance, unsigned layerMask, bool hitTriggers,
                                    bool nearestOnly);
    void Step();

private:
    PhysicsWorld();

    struct Entry {
        std::shared_ptr<Collider> collider;
        ColliderShape shape;
        int layer = 0;
        bool trigger = false;
        const void* object = nullptr;  // the collider's scene object, to leave out pairs on one object
    };
    // Held until the exit is told, so that a destroyed collider can still be named in it.
    struct Contact {
        std::shared_ptr<Collider> a, b;
    };
    using PairKey = std::pair<int, int>;  // instance ids, lower first

    std::map<PairKey, Contact> Overlaps() const;
    // Tells the trigger receivers on `self`'s object that `self` met `other`.
    enum class Event { Enter, Stay, Exit };
    static void Tell(const std::shared_ptr<Collider>& self, const std::shared_ptr<Collider>& other, Event event);

    std::vector<Collider*> colliders_;
    std::vector<Entry> snapshot_;
    Bvh tree_;
    bool stale_ = true;
    std::map<PairKey, Contact> contacts_;
};

}  // namespace engine
