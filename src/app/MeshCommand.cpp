/*
 * Builds a wall with rectangular holes from text options and writes each of its meshes to an OBJ
 * file. RunMeshWall parses the cell counts and the holes through Numbers, passes them to
 * WallMeshGenerator, and creates the output folder only once the wall exists. Option text that
 * does not parse ends with status 2, and failures in building or writing with status 1.
 */
#include "app/MeshCommand.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/sys/ReplaceFile.h"
#include "world/ObjFile.h"
#include "world/WallMeshGenerator.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kMaxCells = 4096;
constexpr size_t kMaxHoles = 4096;

int Report(int status, const std::string& why) {
    std::fprintf(stderr, "zorv mesh: %s\n", why.c_str());
    return status;
}

// Numbers separated by commas, exactly `count` of them.
std::optional<std::vector<float>> Numbers(const std::string& text, size_t count) {
    std::istringstream in(text);
    std::vector<float> values;
    for (std::string part; std::getline(in, part, ',');) {
        std::istringstream number(part);
        float v = 0;
        // The whole part must be a number: "3x" is refused, while spaces around the 3 are fine.
        if (!(number >> v) || !(number >> std::ws).eof()) return std::nullopt;
        values.push_back(v);
    }
    // getline yields no empty part after a final comma, so "1,2," would otherwise pass as two
    // numbers.
    if (values.size() != count || (!text.empty() && text.back() == ',')) return std::nullopt;
    return values;
}

std::optional<std::vector<engine::Rect>> Holes(const std::string& text) {
    std::vector<engine::Rect> holes;
    // No text means a wall without holes, which is different from the empty optional returned for
    // bad text.
    if (text.empty()) return holes;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ':');) {
        const auto v = Numbers(part, 4);
        if (!v || holes.size() == kMaxHoles) return std::nullopt;
        holes.emplace_back((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    }
    if (text.back() == ':') return std::nullopt;
    return holes;
}

}  // namespace

int RunMeshWall(const MeshWallOptions& o) {
    const auto cells = Numbers(o.cells, 2);
    // The counts are parsed as floats, so 2.5 has to be refused here before the casts below would
    // cut it to 2.
    if (!cells || (*cells)[0] != std::floor((*cells)[0]) || (*cells)[1] != std::floor((*cells)[1]) ||
        (*cells)[0] < 1 || (*cells)[1] < 1 || (*cells)[0] > kMaxCells || (*cells)[1] > kMaxCells)
        return Report(kUsageError, "--cells must be W,H: whole numbers of cells from 1 to " + std::to_string(kMaxCells));
    const auto holes = Holes(o.holes);
    if (!holes) return Report(kUsageError, "--holes must be X,Y,W,H[:X,Y,W,H...] (at most " + std::to_string(kMaxHoles) + ")");
    auto wall = WallMeshGenerator::Create(static_cast<int>((*cells)[0]), static_cast<int>((*cells)[1]), o.unit, *holes);
    if (!wall) return Report(kFailure, wall.message());

    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    // The error code decides, not the return value, because create_directories also returns false
    // for a folder that already exists.
    if (ec) return Report(kFailure, "cannot make " + o.out + ": " + ec.message());
    size_t triangles = 0;
    for (const auto& mesh : (*wall)->Meshes()) {
        const std::string path = (std::filesystem::path(o.out) / (mesh->name() + ".obj")).string();
        // Files are replaced one at a time, so a failure here leaves the meshes already written in
        // the folder.
        if (auto saved = sys::ReplaceFileAtomically(path, MeshToObj(*mesh), sys::Durability::Cached); !saved)
            return Report(kFailure, saved.message());
        triangles += mesh->triangles.size() / 3;
    }
    std::printf("wall: 6 meshes, %zu triangles, written to %s\n", triangles, o.out.c_str());
    return 0;
}
