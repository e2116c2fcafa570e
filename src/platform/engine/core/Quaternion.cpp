#include "platform/engine/core/Quaternion.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

float WrapDegrees(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    // fmod of a tiny negative value can give exactly 360 after the addition.
    return a >= 360.0f ? 0.0f : a;
}

}  // namespace

Vector3 Quaternion::operator*(const Vector3& v) const {
    // v' = v + 2w(u x v) + 2u x (u x v), u the vector part.
    const Vector3 u{x, y, z};
    const Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    const float hx = xDeg * kDegToRad * 0.5f, hy = yDeg * kDegToRad * 0.5f, hz = zDeg * kDegToRad * 0.5f;
    const Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
    const Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
    const Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
    return qy * qx * qz;
}

Vector3 Quaternion::EulerAngles() const {
    // R = Ry * Rx * Rz gives R12 = -sin x, R02 = sin y cos x, R22 = cos y cos x,
    // R10 = cos x sin z, R11 = cos x cos z.
    const Quaternion q = Normalized();
    const float r12 = 2 * (q.y * q.z - q.w * q.x);
    const float r02 = 2 * (q.x * q.z + q.w * q.y);
    const float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    const float r10 = 2 * (q.x * q.y + q.w * q.z);
    const float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    const float sx = std::clamp(-r12, -1.0f, 1.0f);
    float ax, ay, az;
    if (std::fabs(sx) < 0.9999f) {
        ax = std::asin(sx);
        ay = std::atan2(r02, r22);
        az = std::atan2(r10, r11);
    } else {
        // Looking straight up or down: y and z turn about the same axis; put it all in y.
        const float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
        const float r20 = 2 * (q.x * q.z - q.w * q.y);
        ax = sx > 0 ? 1.57079632679f : -1.57079632679f;
        ay = std::atan2(-r20, r00);
        az = 0;
    }
    return {WrapDegrees(ax * kRadToDeg), WrapDegrees(ay * kRadToDeg), WrapDegrees(az * kRadToDeg)};
}

Quaternion Quaternion::AngleAxis(float angleDeg, const Vector3& axis) {
    const Vector3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0) return identity();
    const float h = angleDeg * kDegToRad * 0.5f;
    const float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    const Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0) return identity();
    Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.SqrMagnitude() == 0) {
        // up parallel to forward: any right vector perpendicular to forward will do.
        r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f).Normalized();
    }
    const Vector3 u = Vector3::Cross(f, r);
    // Columns of the rotation matrix are r, u, f.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
    const float n = Dot(q, q);
    if (n <= 0) return identity();
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    const float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
    return 2.0f * std::acos(d) * kRadToDeg;
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    Quaternion e = b;
    float c = Dot(a, b);
    if (c < 0) {
        c = -c;
        e = {-b.x, -b.y, -b.z, -b.w};
    }
    if (c > 0.9995f) return Lerp(a, e, t);  // nearly equal: the linear form is exact enough and stable
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    const float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quaternion{a.x * wa + e.x * wb, a.y * wa + e.y * wb, a.z * wa + e.z * wb, a.w * wa + e.w * wb}.Normalized();
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const float sign = Dot(a, b) < 0 ? -1.0f : 1.0f;
    const float u = 1 - t, v = t * sign;
    return Quaternion{a.x * u + b.x * v, a.y * u + b.y * v, a.z * u + b.z * v, a.w * u + b.w * v}.Normalized();
}

Quaternion Quaternion::Normalized() const {
    const float n = std::sqrt(Dot(*this, *this));
    if (n < 1e-12f) return identity();
    return {x / n, y / n, z / n, w / n};
}

}  // namespace engine
