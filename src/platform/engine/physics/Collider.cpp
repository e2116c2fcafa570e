/*
 * Turns a collider's local fields and its object's transform into a world-space shape, and tells
 * the shared PhysicsWorld when that shape may have changed. Setters only store a value and mark
 * the world stale; the shape is computed later, when a snapshot calls takesPart() and then
 * WorldShape(). WorldShape() builds from the current transform on each call, so no copy is kept
 * here that could go out of date.
 */
#include "platform/engine/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float Axis(const Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
// A value a shape field may hold: any number; the shape decides what an odd one means.
bool Number(float v) { return !std::isnan(v); }

}  // namespace

// Only the raw pointer is stored here. No snapshot may be taken before construction ends, since it
// calls the pure virtual WorldShape() and shared_from_this().
Collider::Collider() { PhysicsWorld::Instance().Add(this); }

Collider::~Collider() { PhysicsWorld::Instance().Remove(this); }

void Collider::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    ShapeChanged();
}

void Collider::SetIsTrigger(bool trigger) {
    isTrigger_ = trigger;
    ShapeChanged();
}

void Collider::SetCenter(const Vector3& center) {
    center_ = center;
    ShapeChanged();
}

bool Collider::takesPart() const {
    if (!enabled_ || IsDestroyed()) return false;
    const SceneObject* object = ownerObject();
    return object != nullptr && object->activeInHierarchy();
}

void Collider::ShapeChanged() { PhysicsWorld::Instance().MarkStale(); }

void Collider::OnActivityChanged() { ShapeChanged(); }

void Collider::OnDestroyObject() {
    // The pointer stays in the world's set until the destructor runs; a snapshot leaves the
    // collider out once IsDestroyed() holds.
    PhysicsWorld::Instance().MarkStale();
    Component::OnDestroyObject();
}

void BoxCollider::SetSize(const Vector3& size) {
    size_ = size;
    ShapeChanged();
}

ColliderShape BoxCollider::WorldShape() const {
    const auto t = transform();
    if (!t) return {};
    const Quaternion rotation = t->rotation();
    const Vector3 axes[3] = {rotation * Vector3::right(), rotation * Vector3::up(), rotation * Vector3::forward()};
    // A negative size is no size: the shape is empty (ColliderShape refuses what is not positive).
    const Vector3 half = Vector3::Scale(size_, Abs(t->lossyScale())) * 0.5f;
    return ColliderShape::Box(t->TransformPoint(center()), axes, half);
}

void SphereCollider::SetRadius(float radius) {
    radius_ = radius;
    ShapeChanged();
}

ColliderShape SphereCollider::WorldShape() const {
    const auto t = transform();
    if (!t) return {};
    const Vector3 s = Abs(t->lossyScale());
    // A sphere cannot stretch, so the largest scale wins: radius 0.5 under scale (1, -4, 2) gives
    // 2.
    return ColliderShape::Sphere(t->TransformPoint(center()), radius_ * std::max({s.x, s.y, s.z}));
}

void CapsuleCollider::SetRadius(float radius) {
    radius_ = radius;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
    height_ = height;
    ShapeChanged();
}

bool CapsuleCollider::SetDirection(int direction) {
    if (direction < X || direction > Z) return false;
    direction_ = direction;
    ShapeChanged();
    return true;
}

ColliderShape CapsuleCollider::WorldShape() const {
    const auto t = transform();
    // A negative height must stop here: the clamp on `core` below would turn it into a sphere.
    if (!t || !Number(height_) || height_ < 0) return {};
    const Vector3 s = Abs(t->lossyScale());
    const float along = Axis(s, direction_);
    const float across = std::max(Axis(s, (direction_ + 1) % 3), Axis(s, (direction_ + 2) % 3));
    const float radius = radius_ * across;
    // Half the length of the core segment, caps taken off: height 2 and radius 0.5 at scale 1 give
    // 1 - 0.5 = 0.5. A radius scaled up to 1.5 would give -0.5, so the clamp leaves a sphere.
    const float core = std::max(height_ * along * 0.5f - radius, 0.0f);
    const Vector3 unit = direction_ == X ? Vector3::right() : (direction_ == Y ? Vector3::up() : Vector3::forward());
    const Vector3 axis = t->rotation() * unit;
    const Vector3 c = t->TransformPoint(center());
    return ColliderShape::Capsule(c - axis * core, c + axis * core, radius);
}

}  // namespace engine
