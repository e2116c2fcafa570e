/*
 * Turns a wall size and a list of holes into flat rectangles, and those into mesh data. New values
 * pass CheckWall before they are stored; GenerateWallMeshs then runs BuildPart once for the lowest
 * cell row and once for the rest. BuildPart cuts the holes with CutHoles and gives the same
 * rectangles to the front face, the back face and the top. Cutting is done in cells, and positions
 * are scaled by the cell size only when vertices are made. Working lists and the corner map come
 * from shared static pools and are released after Fill has copied the results into the mesh.
 */
#include "world/WallMeshGenerator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "base/ListPool.h"
#include "base/ObjectPool.h"

namespace {

// In world units, not cells: the top quads reach this far to either side of z = 0 and do not grow
// with the cell size.
constexpr float kHalfThickness = 0.05f;

// Hashes the bit patterns of the coordinates. Each axis has its own multiplier, so points that
// merely swap x and y do not collide as a matter of course.
struct PointHash {
    size_t operator()(const engine::Vector3& p) const {
        // +0.0f folds -0 into 0, which compares equal to it.
        const uint64_t a = std::bit_cast<uint32_t>(p.x + 0.0f);
        const uint64_t b = std::bit_cast<uint32_t>(p.y + 0.0f);
        const uint64_t c = std::bit_cast<uint32_t>(p.z + 0.0f);
        return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull));
    }
};
using PointIndex = std::unordered_map<engine::Vector3, int, PointHash>;

ObjectPool<PointIndex>& DicPool() {
    // The callback empties the map, because its indices mean something only for the one vertex
    // list they were made with.
    static ObjectPool<PointIndex> s_dicpool(nullptr, [](PointIndex& map) { map.clear(); });
    return s_dicpool;
}

// The index of point in vertices, appending it when the map does not know it yet.
int GetPosIndex(const engine::Vector3& point, PointIndex& map, std::vector<engine::Vector3>& vertices) {
    // The list size is read before the point is appended, so it is the index the point will get.
    // If the point is already in the map, emplace leaves the old index in place and `added` is
    // false.
    const auto [it, added] = map.emplace(point, static_cast<int>(vertices.size()));
    if (added) vertices.push_back(point);
    return it->second;
}

bool Finite(const engine::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Replaces the contents but keeps the mesh object, so holders of its pointer see the new geometry.
// The lists are copied, as the callers hand them back to the pools afterwards.
void Fill(engine::Mesh& mesh, std::vector<engine::Vector3>& vertices, std::vector<engine::Vector2>& uv,
          std::vector<int>& triangles) {
    mesh.Clear();
    mesh.vertices.assign(vertices.begin(), vertices.end());
    mesh.uv.assign(uv.begin(), uv.end());
    mesh.triangles.assign(triangles.begin(), triangles.end());
}

}  // namespace

// The meshes exist from here on, but the sizes stay 0 until SettWallSize succeeds.
WallMeshGenerator::WallMeshGenerator()
    : frontup(CreateMesh("front_up")),
      backup(CreateMesh("back_up")),
      middleup(CreateMesh("middle_up")),
      frontbase(CreateMesh("front_base")),
      backbase(CreateMesh("back_base")),
      middlebase(CreateMesh("middle_base")) {}

sys::Result<std::shared_ptr<WallMeshGenerator>> WallMeshGenerator::Create(int width, int height, float gridWidth,
                                                                          const std::vector<engine::Rect>& holes) {
    auto generator = std::make_shared<WallMeshGenerator>();
    if (auto ok = generator->SettWallSize(width, height, gridWidth, holes); !ok) return ok.error();
    return generator;
}

std::shared_ptr<engine::Mesh> WallMeshGenerator::CreateMesh(const std::string& name) { return engine::Mesh::Create(name); }

std::vector<std::shared_ptr<engine::Mesh>> WallMeshGenerator::Meshes() const {
    return {frontbase, backbase, middlebase, frontup, backup, middleup};
}

sys::Result<> WallMeshGenerator::CheckWall(int wallWidth, int wallHeight, float cellSize,
                                           const std::vector<engine::Rect>& holes) {
    if (wallWidth <= 0 || wallHeight <= 0)
        return sys::Fail("a wall of " + std::to_string(wallWidth) + " x " + std::to_string(wallHeight) +
                         " cells has no area");
    // Written as !(x > 0) so that NaN is refused too, which x <= 0 would let through. Infinity
    // passes the first test and needs the second.
    if (!(cellSize > 0) || !std::isfinite(cellSize)) return sys::Fail("the cell size must be a positive number");
    for (size_t k = 0; k < holes.size(); ++k) {
        const engine::Rect& h = holes[k];
        if (!Finite(h)) return sys::Fail("hole " + std::to_string(k + 1) + " has a coordinate that is not a number");
        if (!(h.width > 0) || !(h.height > 0))
            return sys::Fail("hole " + std::to_string(k + 1) + " has zero or negative size");
    }
    return {};
}

sys::Result<> WallMeshGenerator::SettWallSize(int wallWidth, int wallHeight, float cellSize,
                                              const std::vector<engine::Rect>& newHoles) {
    // The check must come before the first assignment, so that a refused call leaves both the
    // stored values and the meshes as they were.
    if (auto ok = CheckWall(wallWidth, wallHeight, cellSize, newHoles); !ok) return ok;
    width = static_cast<float>(wallWidth);
    height = static_cast<float>(wallHeight);
    gridWidth = cellSize;
    holes = newHoles;
    GenerateWallMeshs();
    return {};
}

sys::Result<> WallMeshGenerator::SetHoles(const std::vector<engine::Rect>& newHoles) {
    // The sizes are checked again along with the holes. Before a successful SettWallSize they are
    // 0, so the call fails with the "no area" error instead of building from them.
    if (auto ok = CheckWall(static_cast<int>(width), static_cast<int>(height), gridWidth, newHoles); !ok) return ok;
    holes = newHoles;
    GenerateWallMeshs();
    return {};
}

void WallMeshGenerator::GenerateWallMeshs() {
    BuildPart(true);
    BuildPart(false);
}

void WallMeshGenerator::BuildPart(bool isbase) {
    // The strips meet at y = 1. A wall 3 cells high has a base from 0 to 1 and an upper part from
    // 1 to 3; at a height of 1 the upper strip has height 0.
    const engine::Rect strip = isbase ? engine::Rect(0, 0, width, 1) : engine::Rect(0, 1, width, height - 1);
    std::vector<engine::Rect> rects;
    // With no strip, rects stays empty, and the face meshes are still processed so that geometry
    // from an earlier, higher wall is cleared.
    if (strip.height > 0) rects = CutHoles(strip, holes);
    ProcessFaceMesh(isbase ? *frontbase : *frontup, rects, width, height, gridWidth, true);
    ProcessFaceMesh(isbase ? *backbase : *backup, rects, width, height, gridWidth, false);
    ProcessMiddleMesh(isbase ? *middlebase : *middleup, rects, width, height, gridWidth, isbase);
}

std::vector<engine::Rect> WallMeshGenerator::CutHoles(const engine::Rect& strip, const std::vector<engine::Rect>& holes) {
    auto rects = ListPool<engine::Rect>::Get();
    rects->push_back(strip);
    for (size_t h = holes.size(); h-- > 0;) {
        // Pieces appended for this hole land past index i and are not visited again for it.
        for (size_t i = rects->size(); i-- > 0;) {
            // This must be a copy: the erase below would leave a reference pointing at another
            // element or past the end.
            const engine::Rect rect = (*rects)[i];
            rects->erase(rects->begin() + static_cast<std::ptrdiff_t>(i));
            // A rectangle the hole misses comes back as its own single piece, so it is kept and
            // only moves to the end of the list.
            for (const auto& piece : RectDeleteHole(rect, holes[h])) rects->push_back(piece);
        }
    }
    std::vector<engine::Rect> result(rects->begin(), rects->end());
    ListPool<engine::Rect>::Release(std::move(rects));
    return result;
}

std::vector<engine::Rect> WallMeshGenerator::RectDeleteHole(const engine::Rect& rect, const engine::Rect& hole) {
    // The comparisons are strict, so a hole that only touches an edge cuts nothing and leaves no
    // slivers of zero width.
    const bool overlap = hole.xMax() > rect.xMin() && hole.xMin() < rect.xMax() && hole.yMax() > rect.yMin() &&
                         hole.yMin() < rect.yMax();
    if (!overlap) return {rect};
    std::vector<engine::Rect> pieces;
    // These bounds shrink as pieces are split off, so the pieces never overlap: left and right
    // take the full height, lower and upper only the columns the hole covers. Cutting a hole at x
    // 4..6, y 0..2 from a rectangle at x 0..10, y 1..3 gives x 0..4 and 6..10 at full height, then
    // x 4..6 at y 2..3. A hole covering the whole rectangle fails all four tests and returns no
    // pieces.
    float x0 = rect.xMin(), x1 = rect.xMax(), y0 = rect.yMin(), y1 = rect.yMax();
    if (x0 < hole.xMin() && hole.xMin() < x1) {
        pieces.emplace_back(x0, y0, hole.xMin() - x0, y1 - y0);
        x0 = hole.xMin();
    }
    if (x0 < hole.xMax() && hole.xMax() < x1) {
        pieces.emplace_back(hole.xMax(), y0, x1 - hole.xMax(), y1 - y0);
        x1 = hole.xMax();
    }
    if (y0 < hole.yMin() && hole.yMin() < y1) {
        pieces.emplace_back(x0, y0, x1 - x0, hole.yMin() - y0);
        y0 = hole.yMin();
    }
    if (y0 < hole.yMax() && hole.yMax() < y1) pieces.emplace_back(x0, hole.yMax(), x1 - x0, y1 - hole.yMax());
    return pieces;
}

void WallMeshGenerator::ProcessFaceMesh(engine::Mesh& mesh, const std::vector<engine::Rect>& rects, float wallWidth,
                                        float wallHeight, float cellSize, bool front) {
    const float h = wallWidth / 2;
    auto vertices = ListPool<engine::Vector3>::Get();
    auto uv = ListPool<engine::Vector2>::Get();
    auto triangles = ListPool<int>::Get();
    auto map = DicPool().Get();
    for (const engine::Rect& r : rects) {
        const float xs[4] = {r.xMin(), r.xMin(), r.xMax(), r.xMax()};
        const float ys[4] = {r.yMax(), r.yMin(), r.yMin(), r.yMax()};
        int index[4];
        for (int c = 0; c < 4; ++c) {
            // Corners are still in cells here, and the back face mirrors x about the wall's
            // centre. On a wall 4 cells wide, cell position 1 is at x = -1 in front and x = 1 at
            // the back.
            const engine::Vector3 p(front ? xs[c] - h : h - xs[c], ys[c], 0);
            index[c] = GetPosIndex(p, *map, *vertices);
        }
        // The corners run top left, bottom left, bottom right, top right in cell space. Mirroring
        // x reverses their turning direction, so the back face swaps two indices in each triangle
        // to keep the same winding as the front.
        if (front) triangles->insert(triangles->end(), {index[0], index[1], index[2], index[0], index[2], index[3]});
        else triangles->insert(triangles->end(), {index[0], index[2], index[1], index[0], index[3], index[2]});
    }
    for (auto& v : *vertices) {
        // The texture coordinate must be taken before the vertex is scaled, because h, wallWidth
        // and wallHeight are in cells. For the corner at cell position 1 of 4, u is 0.75 in front
        // and 0.25 at the back.
        uv->emplace_back((h - v.x) / wallWidth, v.y / wallHeight);
        v = v * cellSize;
    }
    Fill(mesh, *vertices, *uv, *triangles);
    ListPool<engine::Vector3>::Release(std::move(vertices));
    ListPool<engine::Vector2>::Release(std::move(uv));
    ListPool<int>::Release(std::move(triangles));
    DicPool().Release(std::move(map));
}

void WallMeshGenerator::ProcessMiddleMesh(engine::Mesh& mesh, const std::vector<engine::Rect>& rects, float wallWidth,
                                          float wallHeight, float cellSize, bool isbase) {
    const float h = wallWidth / 2;
    const float g = cellSize;
    auto vertices = ListPool<engine::Vector3>::Get();
    auto uv = ListPool<engine::Vector2>::Get();
    auto triangles = ListPool<int>::Get();
    const auto quad = [&](float left, float right, float y, float u0, float u1) {
        // The index of the quad's first corner, read before the insert. Each quad has its own four
        // vertices; nothing is shared as it is in the faces.
        const int k = static_cast<int>(vertices->size());
        vertices->insert(vertices->end(), {{left, y, kHalfThickness}, {left, y, -kHalfThickness},
                                           {right, y, -kHalfThickness}, {right, y, kHalfThickness}});
        uv->insert(uv->end(), {{u0, 1}, {u0, 0}, {u1, 0}, {u1, 1}});
        triangles->insert(triangles->end(), {k, k + 2, k + 1, k, k + 3, k + 2});
    };
    if (isbase) {
        // The quad takes scaled positions, while u stays a fraction of the wall's width. With 4
        // cells of 0.5 units, a rectangle over cells 0..1 spans x -1 to -0.5 and u 0 to 0.25.
        for (const engine::Rect& r : rects)
            quad((r.xMin() - h) * g, (r.xMax() - h) * g, g, r.xMin() / wallWidth, r.xMax() / wallWidth);
    } else {
        // rects plays no part here, so a wall one cell high, which has no upper rectangles, still
        // gets this quad.
        quad(-h * g, h * g, wallHeight * g, 0, 1);
    }
    Fill(mesh, *vertices, *uv, *triangles);
    ListPool<engine::Vector3>::Release(std::move(vertices));
    ListPool<engine::Vector2>::Release(std::move(uv));
    ListPool<int>::Release(std::move(triangles));
}
