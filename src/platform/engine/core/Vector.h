/*
 * Small value types for positions, directions and screen points, computed component by component
 * in float. Most operations are constexpr; those that need a square root are not. Vector3 carries
 * the fuller set, including the axis constants that fix the coordinate convention, while Vector4
 * just stores and compares.
 */
#pragma once
// Plain 2-, 3- and 4-component float vectors.
#include <cmath>

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    // Exact comparison of each component, with no tolerance: results that differ by rounding are
    // unequal, and a NaN component makes a vector unequal even to itself.
    constexpr bool operator==(const Vector2&) const = default;
    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    float Magnitude() const { return std::sqrt(x * x + y * y); }
    static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr bool operator==(const Vector3&) const = default;
    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // The divisor is not checked; zero gives infinities or NaN, which is why Normalized tests the
    // length first.
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    // The compound operators build the whole result before assigning, so v += v reads no
    // half-updated component.
    constexpr Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    constexpr Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    constexpr Vector3& operator*=(float s) { return *this = *this * s; }
    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root, which is enough for comparing lengths and keeps it constexpr.
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    // The unit vector in this direction; zero for (nearly) zero vectors.
    Vector3 Normalized() const {
        // A length of 1e-5 or less yields zero instead of dividing by almost nothing, so callers
        // must expect a result that is not unit length. (0, 3, 4) has length 5 and gives (0, 0.6,
        // 0.8).
        const float m = Magnitude();
        return m > 1e-5f ? *this / m : zero();
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
    static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        // Clamping keeps the result between a and b: t = 1.5 gives b, not a point beyond it.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return a + (b - a) * t;
    }
    static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order of arguments matters, as swapping them negates the result. With the axes below,
    // Cross(right(), up()) is forward().
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    // Left-handed, y up, z forward.
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
};

// Lets the scalar stand on the left as well; the member operator covers only v * s.
constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Vector4&) const = default;
};

}  // namespace engine
