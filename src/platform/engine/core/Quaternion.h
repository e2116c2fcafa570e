#pragma once
// Rotations as unit quaternions (x, y, z vector part, w scalar part).
//
// Euler angles are degrees applied Z first, then X, then Y, each about the fixed axes:
// Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
// EulerAngles() gives each angle in [0, 360).
#include "platform/engine/core/Vector.h"

namespace engine {

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quaternion&) const = default;

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // (a * b) rotates by b first, then by a.
    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    // The vector rotated by this rotation.
    Vector3 operator*(const Vector3& v) const;

    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(const Vector3& deg) { return Euler(deg.x, deg.y, deg.z); }
    Vector3 EulerAngles() const;

    static Quaternion AngleAxis(float angleDeg, const Vector3& axis);
    // Rotation whose forward is `forward` and whose up is as close to `up` as it can be.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
    static Quaternion Inverse(const Quaternion& q);
    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Angle in degrees between two rotations (0 for q and -q, which are the same rotation).
    static float Angle(const Quaternion& a, const Quaternion& b);
    // Interpolation along the shorter arc, t clamped to [0, 1]; Lerp is normalised linear.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    Quaternion Normalized() const;
};

}  // namespace engine
