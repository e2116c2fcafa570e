/*
 * Builds the OBJ text in a single string, with every vertex line written before the faces that
 * refer to it.
 */
#include "world/ObjFile.h"

#include <cstdio>
#include <initializer_list>

namespace {

void Numbers(std::string& out, const char* tag, std::initializer_list<double> values) {
    out += tag;
    char number[32];
    for (double v : values) {
        // Nine significant digits are enough to read a float back to the same value.
        std::snprintf(number, sizeof number, " %.9g", v);
        out += number;
    }
    out += '\n';
}

}  // namespace

std::string MeshToObj(const engine::Mesh& mesh) {
    std::string out = "# " + std::to_string(mesh.vertices.size()) + " vertices, " +
                      std::to_string(mesh.triangles.size() / 3) + " triangles\n";
    out += "o " + (mesh.name().empty() ? std::string("mesh") : mesh.name()) + "\n";
    for (const auto& v : mesh.vertices) Numbers(out, "v", {v.x, v.y, v.z});
    // Texture lines are written only when there is exactly one per vertex, because a face uses the
    // same index for both.
    const bool uv = mesh.uv.size() == mesh.vertices.size();
    if (uv)
        for (const auto& t : mesh.uv) Numbers(out, "vt", {t.x, t.y});
    // An incomplete triple at the end is dropped. Indices 0, 1, 2 become "f 1/1 2/2 3/3", or "f 1
    // 2 3" without texture coordinates.
    for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        const int a = mesh.triangles[i] + 1, b = mesh.triangles[i + 1] + 1, c = mesh.triangles[i + 2] + 1;
        if (uv) out += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                       std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + "\n";
        else out += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
    }
    return out;
}
