#pragma once
// Wavefront OBJ text of one mesh, for viewers and tools: an object named after the mesh, its
// vertices and texture coordinates, and its triangles as 1-based vertex/texture index pairs.
#include <string>

#include "platform/engine/assets/Mesh.h"

std::string MeshToObj(const engine::Mesh& mesh);
