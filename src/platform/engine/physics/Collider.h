#pragma once
// Colliders: the shapes of scene objects that ray casts hit and triggers meet.
//
// A collider sits on a scene object and moves with its transform. `center` and the size fields
// are in the object's own space. It takes part in physics while it is enabled and its object is
// active in the hierarchy; a trigger (isTrigger) reports the colliders it meets to the trigger
// receivers on both objects (TriggerReceiver.h). Sizes that are zero, negative or not a number
// make the collider empty: it stays attached and is never hit (ColliderShape.h).
// Main thread.
#include <memory>

#include "platform/engine/core/Vector.h"
#include "platform/engine/physics/ColliderShape.h"
#include "platform/engine/scene/Component.h"

namespace engine {

class Collider : public Component {
public:
    ~Collider() override;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool trigger);
    Vector3 center() const { return center_; }
    void SetCenter(const Vector3& center);

    // Enabled, alive and on an object active in the hierarchy.
    bool takesPart() const;
    // The shape where the transform puts it now.
    virtual ColliderShape WorldShape() const = 0;
    // World bounds of WorldShape(); empty for an empty shape.
    Bounds bounds() const { return WorldShape().bounds; }

protected:
    Collider();
    // Shape fields call this so that the next query sees the change.
    void ShapeChanged();
    void OnActivityChanged() override;
    void OnDestroyObject() override;

private:
    Vector3 center_;
    bool enabled_ = true;
    bool isTrigger_ = false;
};

class BoxCollider : public Collider {
public:
    Vector3 size() const { return size_; }
    void SetSize(const Vector3& size);
    ColliderShape WorldShape() const override;

private:
    Vector3 size_ = Vector3::one();
};

class SphereCollider : public Collider {
public:
    float radius() const { return radius_; }
    void SetRadius(float radius);
    ColliderShape WorldShape() const override;

private:
    float radius_ = 0.5f;
};

// A capsule along one of the object's axes: `height` from end to end, caps included; a height
// below twice the radius gives a sphere.
class CapsuleCollider : public Collider {
public:
    enum Direction { X = 0, Y = 1, Z = 2 };

    float radius() const { return radius_; }
    void SetRadius(float radius);
    float height() const { return height_; }
    void SetHeight(float height);
    int direction() const { return direction_; }
    // 0, 1 or 2; other values are refused.
    bool SetDirection(int direction);
    ColliderShape WorldShape() const override;

private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = Y;
};

}  // namespace engine
