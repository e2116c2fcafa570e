#pragma once
// A 4x4 float matrix for affine and projective transforms, stored column by column.
// Points are column vectors: (A * B).MultiplyPoint(p) == A.MultiplyPoint(B.MultiplyPoint(p)).
#include "platform/engine/core/Quaternion.h"
#include "platform/engine/core/Vector.h"

namespace engine {

struct Matrix4x4 {
    float m[16] = {};  // m[col * 4 + row]

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    bool operator==(const Matrix4x4&) const = default;

    static Matrix4x4 identity();
    static Matrix4x4 Translate(const Vector3& t);
    static Matrix4x4 Rotate(const Quaternion& q);
    static Matrix4x4 Scale(const Vector3& s);
    // Translation * rotation * scale.
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s);

    Matrix4x4 operator*(const Matrix4x4& b) const;
    Vector4 operator*(const Vector4& v) const;
    // The full inverse; the zero matrix when this one is singular.
    Matrix4x4 Inverse() const;
    Matrix4x4 Transpose() const;
    float Determinant() const;

    // With the projective divide.
    Vector3 MultiplyPoint(const Vector3& p) const;
    // Affine only: faster, ignores the bottom row.
    Vector3 MultiplyPoint3x4(const Vector3& p) const;
    // Direction: no translation.
    Vector3 MultiplyVector(const Vector3& v) const;
};

}  // namespace engine
