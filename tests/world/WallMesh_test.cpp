// Wall meshes: the pieces the holes leave, and meshes that are valid for every kind of hole: no
// degenerate or flipped triangles, every point of the wall covered exactly once unless a hole is
// there, and texture coordinates inside 0..1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "world/WallMeshGenerator.h"

namespace {

using engine::Rect;
using engine::Vector3;

struct Wall {
    int width, height;
    std::vector<Rect> holes;
};

// Twice the signed area of a, b, c seen in x-y, or in x-z when xz is set; the remaining coordinate
// is ignored. Counter-clockwise gives plus: (0, 0), (1, 0), (0, 1) makes 1 * 1 - 0 * 0 = 1, and
// swapping two corners makes -1.
float Cross2(const Vector3& a, const Vector3& b, const Vector3& c, bool xz) {
    const float ux = b.x - a.x, vx = c.x - a.x;
    const float uy = xz ? b.z - a.z : b.y - a.y, vy = xz ? c.z - a.z : c.y - a.y;
    return ux * vy - uy * vx;
}

// Empty when every triangle has area and they all face one way (the sign given), else what is wrong.
std::string CheckTriangles(const engine::Mesh& mesh, bool xz, float sign) {
    // Must come first: the loop indexes vertices with whatever the triangles hold, and has no
    // bounds check of its own.
    if (auto why = mesh.Validate(); !why.empty()) return mesh.name() + ": " + why;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
        const auto& a = mesh.vertices[static_cast<size_t>(mesh.triangles[t])];
        const auto& b = mesh.vertices[static_cast<size_t>(mesh.triangles[t + 1])];
        const auto& c = mesh.vertices[static_cast<size_t>(mesh.triangles[t + 2])];
        const float area = Cross2(a, b, c, xz) * sign;
        // Written as a negated "greater than" so that an area that is not a number fails too;
        // "area <= 1e-6f" would let it pass.
        if (!(area > 1e-6f)) return mesh.name() + ": triangle " + std::to_string(t / 3) + " is degenerate or flipped";
    }
    for (const auto& uv : mesh.uv)
        if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) return mesh.name() + ": uv out of range";
    return {};
}

// The point is inside when it lies on the same side of all three edges. Either winding is
// accepted, since CheckTriangles is what tests the winding. A point exactly on an edge gives 0 and
// counts as outside, so samples have to stay off the cuts.
bool InTriangle(float px, float py, const Vector3& a, const Vector3& b, const Vector3& c) {
    const auto side = [&](const Vector3& p, const Vector3& q) { return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x); };
    const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

// Samples the strip (cells yMin..yMax) at points off every cell fraction the holes use: each must be
// covered by exactly one triangle of the face, or by none inside a hole.
std::string CheckCoverage(const engine::Mesh& face, const Wall& wall, float g, float yMin, float yMax, bool front) {
    const float h = static_cast<float>(wall.width) / 2;
    // Sixteen samples per cell in each direction. The holes tested lie on halves of a cell, which
    // are whole numbers of 0.0625 steps; the 0.0371 start is not, so no sample falls on the side
    // of a hole.
    for (float y = yMin + 0.0371f; y < yMax; y += 0.0625f)
        for (float x = 0.0371f; x < static_cast<float>(wall.width); x += 0.0625f) {
            bool inHole = false;
            // Overlapping holes are simply joined with "or". Holes that pass the edges need no
            // clipping, because the samples never leave the wall.
            for (const auto& hole : wall.holes)
                inHole = inHole || (x > hole.xMin() && x < hole.xMax() && y > hole.yMin() && y < hole.yMax());
            // Mesh x has its origin in the middle of the wall and the back runs the other way.
            // With width 4 and g 0.5, x = 1 is -0.5 on the front and 0.5 on the back.
            const float mx = (front ? x - h : h - x) * g;
            int covered = 0;
            // Counts over all triangles instead of stopping at the first hit, so overlapping
            // pieces show up as 2 and gaps as 0.
            for (size_t t = 0; t < face.triangles.size(); t += 3)
                covered += InTriangle(mx, y * g, face.vertices[static_cast<size_t>(face.triangles[t])],
                                      face.vertices[static_cast<size_t>(face.triangles[t + 1])],
                                      face.vertices[static_cast<size_t>(face.triangles[t + 2])]);
            if (covered != (inHole ? 0 : 1))
                return face.name() + ": point (" + std::to_string(x) + ", " + std::to_string(y) + ") is covered " +
                       std::to_string(covered) + " times";
        }
    return {};
}

// Makes the comparison independent of the order in which CutHoles returns its pieces. It sorts its
// own copy, and all four fields take part so that equal sets always end up in the same order.
std::vector<Rect> Sorted(std::vector<Rect> rects) {
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    });
    return rects;
}

}  // namespace

TEST(WallMesh, HolesCutTheStripsIntoThePiecesAround) {
    struct Case {
        const char* what;
        std::vector<Rect> holes;
        std::vector<Rect> base, upper;
    };
    // Rects are x, y, width, height; base is the strip y 0..1 of a 4 by 3 wall, upper is y 1..3.
    // The door takes x 1..2, y 0..2: the base keeps 0..1 and 2..4, the upper strip keeps
    // full-height pieces on both sides and the cell above the door. The window starts at 1.5, so
    // the base stays whole and pieces 0.5 high remain below and above it.
    const std::vector<Case> cases = {
        {"no holes", {}, {{0, 0, 4, 1}}, {{0, 1, 4, 2}}},
        {"a door", {{1, 0, 1, 2}}, {{0, 0, 1, 1}, {2, 0, 2, 1}}, {{0, 1, 1, 2}, {1, 2, 1, 1}, {2, 1, 2, 2}}},
        {"a window", {{1, 1.5f, 2, 1}}, {{0, 0, 4, 1}},
         {{0, 1, 1, 2}, {1, 1, 2, 0.5f}, {1, 2.5f, 2, 0.5f}, {3, 1, 1, 2}}},
        {"a hole outside the wall", {{5, 0, 1, 1}}, {{0, 0, 4, 1}}, {{0, 1, 4, 2}}},
        {"a hole covering the wall", {{-1, -1, 6, 5}}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sorted(WallMeshGenerator::CutHoles({0, 0, 4, 1}, c.holes)), Sorted(c.base)) << c.what;
        EXPECT_EQ(Sorted(WallMeshGenerator::CutHoles({0, 1, 4, 2}, c.holes)), Sorted(c.upper)) << c.what;
    }
}

TEST(WallMesh, AWallWithoutHolesAndWithADoor) {
    auto wall = WallMeshGenerator::Create(4, 3, 0.5f, {});
    ASSERT_TRUE(wall) << wall.message();
    // Refers to the generator itself, so the checks after SetHoles read the rebuilt meshes through
    // the same name.
    const auto& w = **wall;
    EXPECT_EQ(w.frontbase->vertices.size(), 4u);
    EXPECT_EQ(w.frontup->triangles.size(), 6u);
    EXPECT_EQ(w.frontup->vertices[0], Vector3(-1, 1.5f, 0));  // corner (xMin, yMax) of (0, 1)-(4, 3), scaled
    // The top of the wall spans 4 * 0.5 = 2 units around x = 0, at height 3 * 0.5 = 1.5.
    EXPECT_EQ(w.middleup->vertices.front().x, -1);
    EXPECT_EQ(w.middleup->vertices.back().x, 1);
    EXPECT_EQ(w.middleup->vertices.front().y, 1.5f);

    ASSERT_TRUE((*wall)->SetHoles({{1, 0, 1, 2}}));
    // The door splits the base into two rectangles of two triangles each: 2 * 6 = 12 indices.
    EXPECT_EQ(w.frontbase->triangles.size(), 12u);
    EXPECT_EQ(w.middlebase->triangles.size(), 12u);  // the base top only where the strip is
    // Pieces left of, above and right of the door, 3 * 6 indices. The middle one meets its
    // neighbours at (1, 3) and (2, 3), the two points that are not stored twice.
    EXPECT_EQ(w.frontup->triangles.size(), 18u);
    // Corners that pieces share are one vertex: three pieces, 12 corners, 10 distinct points.
    EXPECT_EQ(w.frontup->vertices.size(), 10u);
    (*wall)->GenerateWallMeshs();
    // Generating again must replace the old triangles; appending would give 36.
    EXPECT_EQ(w.frontup->triangles.size(), 18u);
    EXPECT_EQ(w.holes.size(), 1u);
}

TEST(WallMesh, EveryKindOfHoleGivesValidMeshes) {
    const std::vector<Wall> walls = {
        {4, 3, {}},
        {4, 3, {{1, 0, 1, 2}}},
        {4, 3, {{1, 1.5f, 2, 1}}},
        {6, 4, {{1, 0, 2, 2}, {2, 1, 1.5f, 1.5f}}},     // overlapping
        {6, 4, {{1, 1, 1, 1}, {2, 1, 1, 1}}},           // touching each other
        {6, 4, {{0, 0, 1, 4}, {5, 2, 1, 2}}},           // touching the edges
        {6, 4, {{-2, 1, 3, 1}, {5.5f, -1, 2, 7}}},      // passing the edges
        {5, 3, {{-1, -1, 7, 5}}},                       // larger than the wall
        {20, 6, {{1, 0, 1, 3}, {3, 2, 2, 2}, {6, 1.5f, 3, 3}, {10, 0, 2, 4}, {13, 3, 1, 1}, {16, 2, 3, 2.5f}}},
        {3, 1, {{1, 0, 1, 1}}},                         // one cell high: no upper front and back
    };
    // A scale other than 1, so that a mesh left in cell units fails the coverage check.
    const float g = 0.75f;
    for (size_t i = 0; i < walls.size(); ++i) {
        const Wall& wall = walls[i];
        auto made = WallMeshGenerator::Create(wall.width, wall.height, g, wall.holes);
        ASSERT_TRUE(made) << i << ": " << made.message();
        const auto& w = **made;
        const auto y = static_cast<float>(wall.height);
        // Base faces cover y 0..1 and upper faces 1..height. In the wall one cell high both upper
        // bounds are 1, so CheckCoverage takes no samples there and only CheckTriangles looks at
        // those meshes.
        for (const auto& [mesh, front, y0, y1] :
             {std::tuple{w.frontbase, true, 0.0f, 1.0f}, std::tuple{w.backbase, false, 0.0f, 1.0f},
              std::tuple{w.frontup, true, 1.0f, y}, std::tuple{w.backup, false, 1.0f, y}}) {
            // The same sign serves front and back, because the back's x is already mirrored in its
            // vertices.
            EXPECT_EQ(CheckTriangles(*mesh, false, 1), "") << "wall " << i;
            EXPECT_EQ(CheckCoverage(*mesh, wall, g, y0, y1, front), "") << "wall " << i;
        }
        for (const auto& top : {w.middlebase, w.middleup}) {
            // Seen from above, facing up: in x-z the winding is the other way round.
            EXPECT_EQ(CheckTriangles(*top, true, -1), "") << "wall " << i;
        }
        // Holes never cut the top of the wall: it stays one rectangle even where a hole reaches
        // the upper edge or covers the whole wall.
        EXPECT_EQ(w.middleup->triangles.size(), 6u) << "wall " << i;
    }
}

TEST(WallMesh, RefusesWallsAndHolesWithoutSize) {
    struct Case {
        const char* what;
        int width, height;
        float cell;
        std::vector<Rect> holes;
        const char* error;
    };
    // Holes are numbered from 1 in the messages: the negative one follows a good one and is
    // reported as hole 2. The hole that is not a number has a good size and only a bad x, so a
    // size check alone would not refuse it.
    const std::vector<Case> cases = {
        {"a zero-width hole", 4, 3, 1, {{2, 0, 0, 1}}, "hole 1 has zero or negative size"},
        {"a negative hole", 4, 3, 1, {{1, 1, 1, 1}, {3, 1, 1, -1}}, "hole 2 has zero or negative size"},
        {"a hole that is not a number", 4, 3, 1, {{NAN, 0, 1, 1}}, "not a number"},
        {"a wall of no width", 0, 3, 1, {}, "has no area"},
        {"a negative height", 4, -2, 1, {}, "has no area"},
        {"no cell size", 4, 3, 0, {}, "cell size"},
    };
    for (const auto& c : cases) {
        const auto made = WallMeshGenerator::Create(c.width, c.height, c.cell, c.holes);
        ASSERT_FALSE(made) << c.what;
        EXPECT_NE(made.message().find(c.error), std::string::npos) << c.what << ": " << made.message();
    }
    auto wall = WallMeshGenerator::Create(4, 3, 1, {{1, 0, 1, 2}});
    ASSERT_TRUE(wall);
    // A refused SetHoles must leave the wall as it was: still one hole, and a base of two pieces
    // with 12 indices.
    EXPECT_FALSE((*wall)->SetHoles({{1, 1, 0, 0}}));
    EXPECT_EQ((*wall)->holes.size(), 1u);
    EXPECT_EQ((*wall)->frontbase->triangles.size(), 12u);
}
