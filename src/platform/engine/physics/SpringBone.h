#pragma once
// SpringBone: secondary motion for a bone of hair or cloth. The bone's tip hangs on a damped
// spring: each frame (after Update, on the frame clock) the tip is pulled towards where the bone
// at rest would put it, slowed by damping and pushed by gravity, kept at the bone's length, and
// the bone is turned to point at it. A bone at rest stays at rest.
//
// The rest pose is the bone's local rotation when the simulation starts (its first frame after
// being enabled) or after Reset(). `boneAxis` is the direction, in the bone's own space, from the
// bone to its tip; the tip's distance is `length`, or the child's distance when a child is given.
// The spring integrates in steps of at most 1/120 s, so long frames stay stable.
// Main thread.
#include <memory>

#include "platform/engine/core/Quaternion.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Transform;

class SpringBone : public Behaviour {
public:
    SpringBone();
    ~SpringBone() override;

    // Settings, as templates carry them.
    float stiffness = 100.0f;  // pull towards the rest pose, per second squared
    float damping = 10.0f;     // per second
    Vector3 gravity;           // world units per second squared
    Vector3 boneAxis{0, -1, 0};
    float length = 0.1f;
    float radius = 0.05f;       // how thick the bone is, for colliders that push it
    std::weak_ptr<Transform> child;

    // The tip where the simulation has it now, in world space.
    Vector3 tipPosition() const { return tip_; }
    Vector3 tipVelocity() const { return velocity_; }
    // Forgets the motion: the current local rotation becomes the rest pose.
    void Reset();

protected:
    void OnEnable() override;
    void LateUpdate() override;

private:
    float BoneLength() const;
    // Where the tip is at rest, in world space.
    Vector3 RestTip() const;
    void Simulate(float seconds);

    Quaternion restLocalRotation_;
    Vector3 tip_;
    Vector3 velocity_;
    bool started_ = false;
};

}  // namespace engine
