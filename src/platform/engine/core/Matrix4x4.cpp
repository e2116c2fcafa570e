/*
 * Builds translation, rotation and scale matrices, combines and inverts them, and applies them to
 * points and directions. Translation sits in the fourth column, so it takes effect through a w of
 * 1: MultiplyPoint supplies that w and divides by the resulting one, MultiplyPoint3x4 adds the
 * column directly, and MultiplyVector leaves it out. The factories that take a rotation expect a
 * unit quaternion.
 */
#include "platform/engine/core/Matrix4x4.h"

namespace engine {

Matrix4x4 Matrix4x4::identity() {
    Matrix4x4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

Matrix4x4 Matrix4x4::Translate(const Vector3& t) {
    Matrix4x4 r = identity();
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Rotate(const Quaternion& q) {
    // The doubled products below give a pure rotation only for a unit quaternion; other lengths
    // distort the result. For 90 degrees about y, q is about (0, 0.707, 0, 0.707), so yy = 1 and
    // wy = 1. Then entry (0, 2) is 1 and (2, 2) is 0, which turns +z into +x.
    const float x2 = q.x * 2, y2 = q.y * 2, z2 = q.z * 2;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    Matrix4x4 r = identity();
    r.at(0, 0) = 1 - (yy + zz);
    r.at(0, 1) = xy - wz;
    r.at(0, 2) = xz + wy;
    r.at(1, 0) = xy + wz;
    r.at(1, 1) = 1 - (xx + zz);
    r.at(1, 2) = yz - wx;
    r.at(2, 0) = xz - wy;
    r.at(2, 1) = yz + wx;
    r.at(2, 2) = 1 - (xx + yy);
    return r;
}

Matrix4x4 Matrix4x4::Scale(const Vector3& s) {
    Matrix4x4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    // The matrix starts as all zeros, so this corner must be set too; otherwise MultiplyPoint
    // would get w = 0 and return the origin.
    r.at(3, 3) = 1;
    return r;
}

Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
    Matrix4x4 r = Rotate(q);
    for (int row = 0; row < 3; ++row) {
        // Scaling the columns of the rotation equals Rotate(q) * Scale(s) without a full product.
        // Scale therefore acts first, along the object's own axes: with s.x = 2 and 90 degrees
        // about y, (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), and then t is added.
        r.at(row, 0) *= s.x;
        r.at(row, 1) *= s.y;
        r.at(row, 2) *= s.z;
    }
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(row, k) * b.at(k, col);
            r.at(row, col) = s;
        }
    return r;
}

Vector4 Matrix4x4::operator*(const Vector4& v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3) * v.w,
            at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3) * v.w,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3) * v.w,
            at(3, 0) * v.x + at(3, 1) * v.y + at(3, 2) * v.z + at(3, 3) * v.w};
}

Matrix4x4 Matrix4x4::Transpose() const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.at(row, col) = at(col, row);
    return r;
}

float Matrix4x4::Determinant() const {
    const float* a = m;
    // Expansion by 2x2 minors of the first two and last two columns.
    const float s0 = a[0] * a[5] - a[1] * a[4], s1 = a[0] * a[6] - a[2] * a[4], s2 = a[0] * a[7] - a[3] * a[4];
    const float s3 = a[1] * a[6] - a[2] * a[5], s4 = a[1] * a[7] - a[3] * a[5], s5 = a[2] * a[7] - a[3] * a[6];
    const float c5 = a[10] * a[15] - a[11] * a[14], c4 = a[9] * a[15] - a[11] * a[13], c3 = a[9] * a[14] - a[10] * a[13];
    const float c2 = a[8] * a[15] - a[11] * a[12], c1 = a[8] * a[14] - a[10] * a[12], c0 = a[8] * a[13] - a[9] * a[12];
    // For Scale(2, 3, 4), s0 = 6 and c5 = 4 while the other minors are 0, giving 24.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Matrix4x4 Matrix4x4::Inverse() const {
    // Uses the same minors as Determinant, then divides the adjugate by the determinant. The
    // formulas read and write the array in the same index order, so column storage needs no
    // reordering: the inverse of a transpose is the transpose of the inverse. For Scale(2, 4, 5),
    // s0 = 8, c5 = 5 and det = 40, so b[0] = 4 * 5 / 40 = 0.5.
    const float* a = m;
    const float s0 = a[0] * a[5] - a[1] * a[4], s1 = a[0] * a[6] - a[2] * a[4], s2 = a[0] * a[7] - a[3] * a[4];
    const float s3 = a[1] * a[6] - a[2] * a[5], s4 = a[1] * a[7] - a[3] * a[5], s5 = a[2] * a[7] - a[3] * a[6];
    const float c5 = a[10] * a[15] - a[11] * a[14], c4 = a[9] * a[15] - a[11] * a[13], c3 = a[9] * a[14] - a[10] * a[13];
    const float c2 = a[8] * a[15] - a[11] * a[12], c1 = a[8] * a[14] - a[10] * a[12], c0 = a[8] * a[13] - a[9] * a[12];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    Matrix4x4 r;
    // Compared with exact zero, not a tolerance, because small scales give tiny but valid
    // determinants: a uniform 0.01 gives about 0.000001.
    if (det == 0) return r;
    const float inv = 1.0f / det;
    float* b = r.m;
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
    const Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    // A w of 0 has no finite point, so the result becomes the origin instead of infinities.
    // Otherwise (2, 4, 6, 2) becomes (1, 2, 3).
    const float w = r.w != 0 ? 1.0f / r.w : 0.0f;
    return {r.x * w, r.y * w, r.z * w};
}

Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
    // Scale still applies, so a unit direction may come out with another length.
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

}  // namespace engine
