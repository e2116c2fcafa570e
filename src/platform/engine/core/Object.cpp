/*
 * Carries out object destruction, either at once or through a queue emptied by
 * ProcessPendingDestroys. Both routes end in DestroyNow, whose flags make sure OnDestroyObject
 * runs once per object.
 */
#include "platform/engine/core/Object.h"

#include <atomic>
#include <utility>
#include <vector>

namespace engine {
namespace {

std::atomic<int> gNextInstanceId{1};

// Held strongly so that an object asked to go stays alive until the frame ends.
std::vector<std::shared_ptr<Object>>& PendingDestroys() {
    static std::vector<std::shared_ptr<Object>> pending;
    return pending;
}

}  // namespace

Object::Object(std::string name) : name_(std::move(name)), id_(gNextInstanceId.fetch_add(1)) {}

Object::~Object() = default;

void Object::Destroy(Object* obj) {
    if (obj == nullptr || obj->destroyed_ || obj->destroying_ || obj->destroyPending_) return;
    // Asked when the request is made, not again when the queue is processed.
    if (!obj->CanDestroy()) return;
    obj->destroyPending_ = true;
    PendingDestroys().push_back(obj->shared_from_this());
}

void Object::DestroyImmediate(Object* obj) {
    // A pending object is still accepted here; its queue entry later finds destroyed_ set and does
    // nothing.
    if (obj == nullptr || obj->destroyed_ || obj->destroying_) return;
    if (!obj->CanDestroy()) return;
    obj->DestroyNow();
}

void Object::DestroyNow() {
    if (destroyed_ || destroying_) return;
    destroying_ = true;
    // Holders may drop their last reference inside the callbacks.
    const std::shared_ptr<Object> keepAlive = weak_from_this().lock();
    OnDestroyObject();
    destroyed_ = true;
}

void Object::ProcessPendingDestroys() {
    std::vector<std::shared_ptr<Object>> batch;
    while (!PendingDestroys().empty()) {
        batch.clear();
        // Callbacks may queue more objects, so the batch is moved out before the walk and the
        // outer loop picks up the additions.
        batch.swap(PendingDestroys());
        for (const std::shared_ptr<Object>& obj : batch) obj->DestroyNow();
    }
}

}  // namespace engine
