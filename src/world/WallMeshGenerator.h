#pragma once
// WallMeshGenerator: the six meshes of one straight wall with rectangular holes (doors, windows).
//
// The wall is `width` x `height` grid cells of `gridWidth` world units, centred on x = 0 with its
// foot at y = 0. It is split into the base strip (the lowest cell row, where doors reach the floor)
// and the upper part; each gets a front face, a back face (mirrored in x, for an object turned to
// face the other way) and a top face 0.1 units thick:
//   front_base, back_base, middle_base   the strip (its top only where the strip is not cut away)
//   front_up, back_up, middle_up         the upper part (its top one quad over the whole wall)
// Faces are made of the rectangles left when the holes are cut out of the strip and the upper
// part (CutHoles); corners that neighbouring rectangles share are one vertex. Texture coordinates
// run 0..1 across the wall's width and height.
//
// Holes are in cells, x from the wall's left end and y from the floor. A hole with zero or
// negative size, or with a coordinate that is not a finite number, is refused (it would cut away
// the rest of the rectangles it touches); holes may overlap each other, touch or pass the wall's
// edges, or cover it all. A wall needs a positive width, height and cell size. A wall one cell
// high has no upper front and back faces.
//
// The six meshes are made once and refilled in place by every rebuild. The lists used while
// building come from the class-wide pools and go back after each mesh. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets/Mesh.h"
#include "platform/engine/core/Rect.h"
#include "platform/sys/Result.h"

class WallMeshGenerator {
public:
    // A generator whose meshes are built from these values; an error names what is wrong with them.
    static sys::Result<std::shared_ptr<WallMeshGenerator>> Create(int width, int height, float gridWidth,
                                                                  const std::vector<engine::Rect>& holes);
    WallMeshGenerator();

    std::shared_ptr<engine::Mesh> frontup, backup, middleup;
    std::shared_ptr<engine::Mesh> frontbase, backbase, middlebase;

    float gridWidth = 0;
    float width = 0;
    float height = 0;
    std::vector<engine::Rect> holes;

    // Store new values and rebuild all six meshes; on an error nothing changes.
    sys::Result<> SettWallSize(int wallWidth, int wallHeight, float cellSize, const std::vector<engine::Rect>& newHoles);
    sys::Result<> SetHoles(const std::vector<engine::Rect>& newHoles);
    // Rebuilds all six from the stored values.
    void GenerateWallMeshs();

    // The six meshes in build order: front, back and top of the base strip, then of the upper part.
    std::vector<std::shared_ptr<engine::Mesh>> Meshes() const;

    static sys::Result<> CheckWall(int wallWidth, int wallHeight, float cellSize, const std::vector<engine::Rect>& holes);
    static std::shared_ptr<engine::Mesh> CreateMesh(const std::string& name);
    // The pieces of `strip` left when the holes are cut out, last hole first.
    static std::vector<engine::Rect> CutHoles(const engine::Rect& strip, const std::vector<engine::Rect>& holes);
    // The parts of rect outside hole: left, right, lower, upper, those that exist.
    static std::vector<engine::Rect> RectDeleteHole(const engine::Rect& rect, const engine::Rect& hole);
    static void ProcessFaceMesh(engine::Mesh& mesh, const std::vector<engine::Rect>& rects, float wallWidth,
                                float wallHeight, float cellSize, bool front);
    static void ProcessMiddleMesh(engine::Mesh& mesh, const std::vector<engine::Rect>& rects, float wallWidth,
                                  float wallHeight, float cellSize, bool isbase);

private:
    void BuildPart(bool isbase);
};
