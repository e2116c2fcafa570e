/*
 * Keeps the set of live colliders, a snapshot of their shapes with a tree over the bounds, and the
 * contacts of the last step. Add, Remove and MarkStale only touch the set and the stale flag; Sync
 * rebuilds snapshot and tree together, and both ray queries and overlap search read from them.
 * Step forces a rebuild, compares the new overlaps with the stored contacts, and then tells
 * receivers what ended, began or went on.
 */
#include "platform/engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/engine/core/Console.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/physics/TriggerReceiver.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

PhysicsWorld& PhysicsWorld::Instance() {
    // Allocated once and never deleted, so colliders destroyed during program shutdown can still
    // call Remove().
    static PhysicsWorld* world = new PhysicsWorld;
    return *world;
}

// Runs at the first use of Instance(), which hooks the trigger step into the frame loop without
// separate set-up.
PhysicsWorld::PhysicsWorld() { FrameLoop::SetPhysicsStep(&Physics::Step); }

void PhysicsWorld::Add(Collider* collider) {
    colliders_.push_back(collider);
    stale_ = true;
}

void PhysicsWorld::Remove(Collider* collider) {
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), collider), colliders_.end());
    stale_ = true;
}

void PhysicsWorld::Sync(bool force) {
    if (!stale_ && !force) return;
    // Cleared before the old snapshot goes: dropping its entries may destroy a collider, whose
    // destructor calls Remove() and sets the flag again. That must also happen before the loop
    // below walks colliders_.
    stale_ = false;
    snapshot_.clear();
    std::vector<Bounds> bounds;
    for (Collider* c : colliders_) {
        if (!c->takesPart()) continue;
        Entry e;
        // Shared ownership keeps the collider alive for as long as this snapshot holds it, even if
        // its object lets go.
        e.collider = std::static_pointer_cast<Collider>(c->shared_from_this());
        e.shape = c->WorldShape();
        if (e.shape.empty) continue;
        const auto object = c->gameObject();
        e.layer = object->layer();
        e.trigger = c->isTrigger();
        e.object = object.get();
        // Bounds and entries are added in step, because the tree's item numbers are used as
        // indexes into snapshot_.
        bounds.push_back(e.shape.bounds);
        snapshot_.push_back(std::move(e));
    }
    tree_.Build(bounds);
}

std::vector<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance, unsigned layerMask, bool hitTriggers,
                                              bool nearestOnly) {
    std::vector<RaycastHit> hits;
    Sync(false);
    // The callback returns the distance limit for the rest of the search: unchanged for a skipped
    // or missed item, shortened after a hit when only the nearest is wanted.
    tree_.Raycast(ray, maxDistance, [&](int item, float limit) {
        const Entry& e = snapshot_[item];
        // One bit per layer: with mask 8, layer 3 gives (8 >> 3) & 1 = 1 and is tested, while
        // other layers give 0.
        if (((layerMask >> e.layer) & 1u) == 0 || (e.trigger && !hitTriggers)) return limit;
        float distance = 0;
        Vector3 normal;
        if (!e.shape.Raycast(ray, limit, &distance, &normal)) return limit;
        RaycastHit hit{e.collider, ray.GetPoint(distance), normal, distance};
        if (!nearestOnly) {
            hits.push_back(std::move(hit));
            return limit;
        }
        // The tree may offer a farther item after a nearer one; keep the nearest only.
        if (hits.empty() || distance < hits[0].distance) hits.assign(1, std::move(hit));
        return distance;
    });
    // Hits arrive in the order the tree visits them, so they are sorted by distance here.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

std::map<PhysicsWorld::PairKey, PhysicsWorld::Contact> PhysicsWorld::Overlaps() const {
    std::map<PairKey, Contact> found;
    std::vector<int> near;
    // Every contact has a trigger in it, so only triggers look for what they meet; a pair of
    // triggers is found from both sides and kept once.
    for (int i = 0; i < static_cast<int>(snapshot_.size()); ++i) {
        const Entry& a = snapshot_[i];
        if (!a.trigger) continue;
        near.clear();
        tree_.Overlapping(a.shape.bounds, &near);
        for (int j : near) {
            const Entry& b = snapshot_[j];
            if (j == i || a.object == b.object) continue;
            if (!a.shape.Overlaps(b.shape)) continue;
            // Ids 7 and 4 give the key (4, 7) from either side, so emplace drops the second find.
            // The contact's colliders are ordered the same way.
            const int ia = a.collider->GetInstanceID(), ib = b.collider->GetInstanceID();
            const bool aFirst = ia < ib;
            found.emplace(PairKey{aFirst ? ia : ib, aFirst ? ib : ia},
                          Contact{aFirst ? a.collider : b.collider, aFirst ? b.collider : a.collider});
        }
    }
    return found;
}

// The state of `self` is checked at the moment of telling, since an earlier receiver may have
// destroyed or deactivated it. `other` is passed on unchecked and may already be destroyed, as in
// an exit.
void PhysicsWorld::Tell(const std::shared_ptr<Collider>& self, const std::shared_ptr<Collider>& other, Event event) {
    if (!self || self->IsDestroyed()) return;
    const auto object = self->gameObject();
    if (!object || !object->activeInHierarchy()) return;
    // A copy: a receiver may add or remove components while it is told.
    const std::vector<std::shared_ptr<Component>> components = object->components();
    for (const auto& component : components) {
        auto* receiver = dynamic_cast<TriggerReceiver*>(component.get());
        // Checked inside the loop, as a receiver told just before may have destroyed this
        // component.
        if (receiver == nullptr || component->IsDestroyed()) continue;
        if (const auto* behaviour = dynamic_cast<const Behaviour*>(component.get());
            behaviour && !behaviour->isActiveAndEnabled())
            continue;
        try {
            switch (event) {
                case Event::Enter: receiver->OnTriggerEnter(other); break;
                case Event::Stay: receiver->OnTriggerStay(other); break;
                case Event::Exit: receiver->OnTriggerExit(other); break;
            }
        } catch (const std::exception& e) {
            Console::LogException(std::string("OnTrigger: ") + e.what());
        } catch (...) {
            Console::LogException("OnTrigger: unknown exception");
        }
    }
}

void PhysicsWorld::Step() {
    // Forced, so that transforms moved since the last snapshot count in this step.
    Sync(true);
    std::map<PairKey, Contact> now = Overlaps();
    std::vector<Contact> exits, enters, stays;
    // Keys only in the old map have ended, keys only in the new one have begun, and keys in both
    // go on: old {(1,2), (1,3)} against new {(1,3), (2,3)} gives exit (1,2), stay (1,3) and enter
    // (2,3).
    for (const auto& [key, contact] : contacts_)
        if (now.find(key) == now.end()) exits.push_back(contact);
    for (const auto& [key, contact] : now)
        (contacts_.find(key) == contacts_.end() ? enters : stays).push_back(contact);
    // Stored before anyone is told. The three lists hold their own shared pointers, so a receiver
    // that triggers a new snapshot does not disturb the loops below.
    contacts_ = std::move(now);
    // The snapshot holds the colliders of this step; a receiver may change the scene meanwhile.
    for (const Contact& c : exits) {
        Tell(c.a, c.b, Event::Exit);
        Tell(c.b, c.a, Event::Exit);
    }
    for (const Contact& c : enters) {
        Tell(c.a, c.b, Event::Enter);
        Tell(c.b, c.a, Event::Enter);
    }
    for (const Contact& c : stays) {
        Tell(c.a, c.b, Event::Stay);
        Tell(c.b, c.a, Event::Stay);
    }
}

}  // namespace engine
