#pragma once
// zorv mesh wall: the six meshes of a wall with holes, as OBJ files with texture coordinates.
// Gives the command's exit status: 0, 1 with a line on stderr saying why, 2 for bad usage.
#include <string>

struct MeshWallOptions {
    std::string cells;  // "W,H" in cells
    float unit = 1;     // side of one cell in world units
    std::string holes;  // "X,Y,W,H[:X,Y,W,H...]" in cells from the wall's bottom-left, or empty
    std::string out;    // folder for <mesh name>.obj
};

int RunMeshWall(const MeshWallOptions& options);
