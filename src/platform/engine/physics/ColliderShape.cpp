/*
 * Builds world-space shapes and answers ray, overlap and nearest-point questions about them. The
 * factories check the sizes and positions, set `empty`, and compute bounds only for shapes that
 * are not empty; Raycast and Overlaps refuse empty shapes before any arithmetic. Spheres are
 * capsules whose core segment has equal ends, so the queries know just two cases, box and round.
 * Overlaps compares bounds first and then picks the exact test for the pair of kinds.
 */
#include "platform/engine/physics/ColliderShape.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Compared with squared lengths as well as with direction components; as a squared length it
// stands for about 0.0003 units.
constexpr float kEpsilon = 1e-7f;

bool Positive(float v) { return std::isfinite(v) && v > 0; }
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Component(const Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// The parameter in [0, 1] of the point of segment a-b nearest to p.
float NearestOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    const float len2 = ab.SqrMagnitude();
    // A sphere has a == b and comes through here; dividing by its zero length would give NaN.
    if (len2 < kEpsilon) return 0;
    return std::clamp(Vector3::Dot(p - a, ab) / len2, 0.0f, 1.0f);
}

// The squared distance between segments p1-q1 and p2-q2.
float SegmentSegmentDistance2(const Vector3& p1, const Vector3& q1, const Vector3& p2, const Vector3& q2) {
    const Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = d1.SqrMagnitude(), e = d2.SqrMagnitude(), f = Vector3::Dot(d2, r);
    float s = 0, t = 0;
    // Either segment may be a single point, as a sphere's core is. Each such case is split off so
    // that neither a nor e is divided by when it is near zero.
    if (a <= kEpsilon && e <= kEpsilon) return r.SqrMagnitude();
    if (a <= kEpsilon) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = Vector3::Dot(d1, r);
        if (e <= kEpsilon) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = Vector3::Dot(d1, d2), denom = a * e - b * b;
            // The nearest points of the two infinite lines. Parallel lines have denom near 0 and
            // no single nearest pair, so s = 0 is taken and t follows from it.
            s = denom > kEpsilon ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // A t outside [0, 1] is pinned to that end and s is solved again for the end point,
            // since the old s belonged to a point off the segment.
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).SqrMagnitude();
}

// Entry distance of the ray into the sphere, when within maxDistance.
bool RaySphere(const Ray& ray, const Vector3& c, float r, float maxDistance, float* t) {
    const Vector3 oc = ray.origin - c;
    const float b = Vector3::Dot(oc, ray.direction);
    const float q = oc.SqrMagnitude() - r * r;
    if (q > 0 && b > 0) return false;
    // The direction must be a unit vector, which makes the quadratic's leading factor 1. From 5
    // units off the centre of a sphere of radius 1, heading for it: b = -5, q = 24, disc = 1, and
    // the hit is at 5 - 1 = 4.
    const float disc = b * b - q;
    if (disc < 0) return false;
    // An origin inside the sphere has a negative first root, which becomes a hit at 0.
    const float hit = std::max(-b - std::sqrt(disc), 0.0f);
    if (hit > maxDistance) return false;
    *t = hit;
    return true;
}

// Separating-axis test of two boxes.
bool BoxesOverlap(const ColliderShape& A, const ColliderShape& B) {
    const Vector3 d = B.center - A.center;
    const float ha[3] = {A.halfSize.x, A.halfSize.y, A.halfSize.z};
    const float hb[3] = {B.halfSize.x, B.halfSize.y, B.halfSize.z};
    // True when the boxes' projections on the axis leave a gap. The axis need not have unit
    // length, as both sides of the comparison grow with it. Boxes that just touch are not
    // separated.
    auto separated = [&](const Vector3& axis) {
        if (axis.SqrMagnitude() < 1e-10f) return false;  // parallel edges: covered by the face axes
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i) {
            ra += ha[i] * std::fabs(Vector3::Dot(A.axes[i], axis));
            rb += hb[i] * std::fabs(Vector3::Dot(B.axes[i], axis));
        }
        return std::fabs(Vector3::Dot(d, axis)) > ra + rb;
    };
    for (int i = 0; i < 3; ++i)
        if (separated(A.axes[i]) || separated(B.axes[i])) return false;
    // Two boxes can pass each other edge to edge while the face axes all show overlap, so the nine
    // cross products are needed too.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separated(Vector3::Cross(A.axes[i], B.axes[j]))) return false;
    return true;
}

// Distance from a segment to a box: the distance to a convex set is convex along a line, so a
// ternary search finds its least value.
float SegmentBoxDistance(const Vector3& a, const Vector3& b, const ColliderShape& box) {
    auto at = [&](float t) {
        const Vector3 p = a + (b - a) * t;
        return (box.ClosestPoint(p) - p).Magnitude();
    };
    float lo = 0, hi = 1;
    // Each round keeps two thirds of the range, so 40 rounds leave about 1e-7 of the segment.
    for (int i = 0; i < 40; ++i) {
        const float m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (at(m1) <= at(m2))
            hi = m2;
        else
            lo = m1;
    }
    // The ends are measured as well, because the search only approaches them.
    return std::min({at(lo), at(0), at(1)});
}

}  // namespace

ColliderShape ColliderShape::Box(const Vector3& center, const Vector3 axes[3], const Vector3& halfSize) {
    ColliderShape s;
    s.kind = Kind::Box;
    s.center = center;
    for (int i = 0; i < 3; ++i) s.axes[i] = axes[i];
    s.halfSize = halfSize;
    // Infinite values are refused along with NaN, zero and negative ones; the bounds then keep
    // their default.
    s.empty = !(Positive(halfSize.x) && Positive(halfSize.y) && Positive(halfSize.z) && Finite(center));
    if (!s.empty) {
        Vector3 extent;
        for (int i = 0; i < 3; ++i) {
            const float h = Component(halfSize, i);
            // Adds each box axis's reach along the world axes: half sizes of 1 turned 45 degrees
            // about z reach 0.71 + 0.71 = 1.41 along x and y.
            extent += Vector3(std::fabs(axes[i].x), std::fabs(axes[i].y), std::fabs(axes[i].z)) * h;
        }
        s.bounds = Bounds::FromCenterExtents(center, extent);
    }
    return s;
}

ColliderShape ColliderShape::Sphere(const Vector3& center, float radius) {
    // Equal ends make the core a point, so the capsule's checks and bounds serve here unchanged.
    ColliderShape s = Capsule(center, center, radius);
    s.kind = Kind::Sphere;
    return s;
}

ColliderShape ColliderShape::Capsule(const Vector3& a, const Vector3& b, float radius) {
    ColliderShape s;
    s.kind = Kind::Capsule;
    s.a = a;
    s.b = b;
    s.center = (a + b) * 0.5f;
    s.radius = radius;
    s.empty = !(Positive(radius) && Finite(a) && Finite(b));
    if (!s.empty) {
        const Vector3 r(radius, radius, radius);
        s.bounds = Bounds{a - r, a + r};
        s.bounds.Encapsulate(Bounds{b - r, b + r});
    }
    return s;
}

Vector3 ColliderShape::ClosestPoint(const Vector3& p) const {
    if (kind == Kind::Box) {
        const Vector3 d = p - center;
        Vector3 out = center;
        for (int i = 0; i < 3; ++i) {
            const float h = Component(halfSize, i);
            // Clamps the offset separately along each box axis: with half sizes 1 and no rotation,
            // (3, 0.5, 0) becomes (1, 0.5, 0). A point inside is not moved.
            out += axes[i] * std::clamp(Vector3::Dot(d, axes[i]), -h, h);
        }
        return out;
    }
    const Vector3 core = a + (b - a) * NearestOnSegment(a, b, p);
    const Vector3 d = p - core;
    const float dist = d.Magnitude();
    // For a positive radius this test also keeps dist = 0 away from the division.
    return dist <= radius ? p : core + d * (radius / dist);
}

bool ColliderShape::Raycast(const Ray& ray, float maxDistance, float* distance, Vector3* normal) const {
    // Distances along the ray are true lengths only for a unit direction; this check just turns
    // away a missing one. Writing !(maxDistance > 0) refuses NaN too.
    if (empty || ray.direction.SqrMagnitude() < 0.5f || !(maxDistance > 0)) return false;
    float t = 0;
    Vector3 n;
    if (kind == Kind::Box) {
        // The slab test in the box's own frame.
        const Vector3 o = ray.origin - center;
        // [t0, t1] is the stretch of the ray inside the slabs handled so far. It starts as the
        // allowed range, so a box beyond maxDistance empties it and counts as a miss.
        float t0 = 0, t1 = maxDistance;
        int enterAxis = -1;
        float enterSign = 0;
        for (int i = 0; i < 3; ++i) {
            const float oi = Vector3::Dot(o, axes[i]), di = Vector3::Dot(ray.direction, axes[i]);
            const float h = Component(halfSize, i);
            if (std::fabs(di) < kEpsilon) {
                // A ray parallel to the slab never crosses its faces: it is outside for good, or
                // the slab sets no limit.
                if (oi < -h || oi > h) return false;
                continue;
            }
            float nearT = (-h - oi) / di, farT = (h - oi) / di;
            // The entry face looks against the ray: moving along +x, it is the -x face. From x =
            // -5 towards a box of half size 1 at the origin, nearT is 4, farT is 6 and the normal
            // is -x.
            const float sign = di > 0 ? -1.0f : 1.0f;
            if (nearT > farT) std::swap(nearT, farT);
            if (nearT > t0) {
                t0 = nearT;
                enterAxis = i;
                enterSign = sign;
            }
            t1 = std::min(t1, farT);
            if (t0 > t1) return false;
        }
        t = t0;
        // With no entry face recorded, the ray started inside: t0 is still 0 and the normal
        // opposes the ray.
        n = enterAxis >= 0 ? axes[enterAxis] * enterSign : -ray.direction;
    } else {
        const Vector3 ab = b - a;
        const float len2 = ab.SqrMagnitude();
        float best = maxDistance;
        bool found = false;
        if ((ray.origin - (a + ab * NearestOnSegment(a, b, ray.origin))).Magnitude() <= radius) {
            best = 0;
            found = true;
            n = -ray.direction;
        } else {
            // The first entry into the union of the body and the two end spheres.
            if (len2 > kEpsilon) {
                const Vector3 oa = ray.origin - a;
                const float bard = Vector3::Dot(ab, ray.direction), baoa = Vector3::Dot(ab, oa);
                // The quadratic for an endless cylinder around the core, multiplied by len2 so
                // that ab need not be normalised. With ends (0, -1, 0) and (0, 1, 0), radius 0.5
                // and a ray from (-3, 0, 0) along +x: qa = 4, qb = -12, qc = 35, h = 4, so hit =
                // (12 - 2) / 4 = 2.5.
                const float qa = len2 - bard * bard;
                const float qb = len2 * Vector3::Dot(ray.direction, oa) - baoa * bard;
                const float qc = len2 * oa.SqrMagnitude() - baoa * baoa - radius * radius * len2;
                const float h = qb * qb - qa * qc;
                // qa is near 0 when the ray runs along the core; from outside it can then enter
                // only through an end sphere.
                if (qa > kEpsilon && h >= 0) {
                    const float hit = (-qb - std::sqrt(h)) / qa;
                    // Position along the core, scaled by len2: 0 is at a and len2 at b. Hits
                    // beyond them lie off the body and are left to the end spheres.
                    const float y = baoa + hit * bard;
                    if (hit >= 0 && hit <= best && y > 0 && y < len2) {
                        best = hit;
                        found = true;
                        const Vector3 p = ray.GetPoint(hit);
                        n = (p - (a + ab * (y / len2))).Normalized();
                    }
                }
            }
            for (const Vector3& c : {a, b}) {
                float hit = 0;
                // `best` is passed as the limit, so an end sphere replaces the body's hit only
                // when it is entered earlier. A sphere shape tries the same centre twice, and the
                // second try changes nothing.
                if (RaySphere(ray, c, radius, best, &hit) && (!found || hit < best)) {
                    best = hit;
                    found = true;
                    n = (ray.GetPoint(hit) - c).Normalized();
                }
            }
        }
        if (!found) return false;
        t = best;
    }
    if (t > maxDistance) return false;
    if (distance) *distance = t;
    if (normal) *normal = n;
    return true;
}

bool ColliderShape::Overlaps(const ColliderShape& o) const {
    if (empty || o.empty || !bounds.Intersects(o.bounds)) return false;
    const bool boxA = kind == Kind::Box, boxB = o.kind == Kind::Box;
    if (boxA && boxB) return BoxesOverlap(*this, o);
    if (boxA || boxB) {
        const ColliderShape& box = boxA ? *this : o;
        const ColliderShape& round = boxA ? o : *this;
        // A round shape meets the box when its core segment comes within its radius.
        return SegmentBoxDistance(round.a, round.b, box) <= round.radius;
    }
    const float reach = radius + o.radius;
    // Squares are compared to spare a root: radii 1 and 2 with cores 3 apart give 9 <= 9, which
    // counts as an overlap.
    return SegmentSegmentDistance2(a, b, o.a, o.b) <= reach * reach;
}

}  // namespace engine
