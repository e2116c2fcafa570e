/*
 * Describes the collider types and SpringBone to the component registry, passing each name and its
 * fields to the caller's `add`. Collider's shared fields are described once, and the three shapes
 * name it as their base.
 */
#include "platform/engine/physics/PhysicsComponentTypes.h"

#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

void AddPhysicsComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    using Field = ComponentRegistry::Field;
    // These are properties, not plain members, so that writes go through the setters, which mark
    // the physics snapshot stale.
    add("Collider", ComponentRegistry::InfoOf<Collider>({
                        Field::Property("enabled", &Collider::enabled, &Collider::SetEnabled),
                        Field::Property("isTrigger", &Collider::isTrigger, &Collider::SetIsTrigger),
                        Field::Property("center", &Collider::center, &Collider::SetCenter),
                    }));
    // The last argument repeats the name under which the base was added above; the two strings
    // must change together.
    add("BoxCollider",
        ComponentRegistry::InfoOf<BoxCollider>({Field::Property("size", &BoxCollider::size, &BoxCollider::SetSize)},
                                               "Collider"));
    add("SphereCollider", ComponentRegistry::InfoOf<SphereCollider>(
                              {Field::Property("radius", &SphereCollider::radius, &SphereCollider::SetRadius)},
                              "Collider"));
    // SetDirection returns false and keeps the old value for anything but 0, 1 or 2, so a write to
    // `direction` can be refused.
    add("CapsuleCollider",
        ComponentRegistry::InfoOf<CapsuleCollider>(
            {
                Field::Property("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius),
                Field::Property("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight),
                Field::Property("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection),
            },
            "Collider"));
    // Bound straight to the data members: no setter runs here, so SpringBone gets no call when one
    // of them is written.
    add("SpringBone", ComponentRegistry::InfoOf<SpringBone>({
                          Field::Member("stiffness", &SpringBone::stiffness),
                          Field::Member("damping", &SpringBone::damping),
                          Field::Member("gravity", &SpringBone::gravity),
                          Field::Member("boneAxis", &SpringBone::boneAxis),
                          Field::Member("length", &SpringBone::length),
                          Field::Member("radius", &SpringBone::radius),
                          Field::Member("child", &SpringBone::child),
                      }));
}

}  // namespace engine
