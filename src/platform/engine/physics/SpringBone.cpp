/*
 * Swings a bone around its rest direction by moving a world-space tip on a damped spring.
 * LateUpdate takes the rest pose through Reset on the first run, then Simulate advances tip and
 * velocity and writes the resulting rotation to the transform. Tip and velocity carry over between
 * frames, while the rest direction is rebuilt from the parent's current rotation, so a turning
 * parent leaves the tip behind and the spring pulls it after.
 */
#include "platform/engine/physics/SpringBone.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/core/Time.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

constexpr float kMaxStep = 1.0f / 120.0f;
// Bounds the work of one long frame: 64 steps of 1/120 s cover about 0.53 s, and beyond that the
// steps get longer, not more numerous.
constexpr int kMaxSteps = 64;

// The shortest rotation taking unit vector `from` to unit vector `to`.
Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    const float dot = Vector3::Dot(from, to);
    if (dot < -0.999999f) {
        // Opposite: half a turn about any axis across `from`.
        Vector3 axis = Vector3::Cross(Vector3::right(), from);
        // The cross product vanishes when `from` lies along the right axis; the up axis cannot be
        // parallel to it as well.
        if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), from);
        return Quaternion::AngleAxis(180.0f, axis.Normalized());
    }
    const Vector3 c = Vector3::Cross(from, to);
    // Cross product and 1 + dot are in the ratio of sine to cosine of half the angle, so
    // normalizing gives the rotation without trigonometry. At dot = -1 all four parts would be
    // zero, hence the branch above.
    return Quaternion(c.x, c.y, c.z, 1.0f + dot).Normalized();
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

SpringBone::SpringBone() = default;
SpringBone::~SpringBone() = default;

float SpringBone::BoneLength() const {
    const auto self = transform();
    const auto tipChild = child.lock();
    if (self && tipChild && !tipChild->IsDestroyed()) return Vector3::Distance(self->position(), tipChild->position());
    return length;
}

Vector3 SpringBone::RestTip() const {
    const auto self = transform();
    const auto parent = self->parent();
    const Quaternion restWorld = (parent ? parent->rotation() : Quaternion::identity()) * restLocalRotation_;
    return self->position() + (restWorld * boneAxis.Normalized()) * BoneLength();
}

void SpringBone::Reset() {
    const auto self = transform();
    if (!self) return;
    // Must be stored before RestTip runs, which reads it.
    restLocalRotation_ = self->localRotation();
    tip_ = RestTip();
    velocity_ = Vector3::zero();
    started_ = true;
}

void SpringBone::OnEnable() {
    // Motion from before a pause is not carried over; the rest pose, once taken, stays.
    if (!started_) return;
    const auto self = transform();
    if (self) self->SetLocalRotation(restLocalRotation_);
    tip_ = self ? RestTip() : tip_;
    velocity_ = Vector3::zero();
}

void SpringBone::LateUpdate() {
    if (!started_) Reset();
    Simulate(static_cast<float>(Time::deltaTime()));
}

void SpringBone::Simulate(float seconds) {
    const auto self = transform();
    const float len = BoneLength();
    const Vector3 axis = boneAxis.Normalized();
    // The negated comparisons also turn away NaN, which would otherwise stay in the tip and
    // velocity for good.
    if (!self || !(seconds > 0) || !(len > 0) || axis.SqrMagnitude() == 0 || !std::isfinite(stiffness) ||
        !std::isfinite(damping) || !Finite(gravity))
        return;
    const auto parent = self->parent();
    const Quaternion restWorld = (parent ? parent->rotation() : Quaternion::identity()) * restLocalRotation_;
    const Vector3 restDir = restWorld * axis;
    const Vector3 root = self->position();
    const Vector3 target = root + restDir * len;

    // A frame of 0.02 s is 2.4 maximum steps, so it is split into 3 equal ones of about 0.0067 s.
    const int steps = std::clamp(static_cast<int>(std::ceil(seconds / kMaxStep)), 1, kMaxSteps);
    const float h = seconds / static_cast<float>(steps);
    Vector3 dir = restDir;
    for (int i = 0; i < steps; ++i) {
        // Semi-implicit Euler: velocity first, then position with the new velocity.
        const Vector3 accel = (target - tip_) * stiffness - velocity_ * damping + gravity;
        velocity_ += accel * h;
        tip_ += velocity_ * h;
        // The tip stays at the bone's length; motion along the bone is taken out.
        dir = (tip_ - root).Normalized();
        // A tip exactly on the root has no direction, so the rest direction stands in.
        if (dir.SqrMagnitude() == 0) dir = restDir;
        tip_ = root + dir * len;
        velocity_ -= dir * Vector3::Dot(velocity_, dir);
    }
    // The swing is a world-space rotation, so it multiplies from the left; the rest pose's twist
    // about the bone is kept.
    self->SetRotation(FromToRotation(restDir, dir) * restWorld);
}

}  // namespace engine
