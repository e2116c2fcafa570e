/*
 * Draws a walk map in two stages: a buffer with one colour per cell takes the map and then the
 * path over it, and each cell is then enlarged to a square block of pixels and encoded as PNG.
 */
#include "world/MapPicture.h"

#include <algorithm>
#include <string>

#include "platform/engine/assets/Texture2D.h"

namespace {

constexpr int kTargetSide = 1024;  // pixels the larger side aims at
constexpr int kMaxCellPixels = 16;

const engine::Color32 kWalkable(235, 235, 235, 255);
const engine::Color32 kBlocked(60, 60, 60, 255);
const engine::Color32 kPathCell(220, 40, 40, 255);
const engine::Color32 kStartCell(40, 180, 60, 255);
const engine::Color32 kTargetCell(40, 90, 220, 255);

}  // namespace

sys::Result<std::vector<uint8_t>> DrawMapPng(const MapData& map, const std::vector<AStarPathfinding::Node>& path) {
    const int rows = map.Rows();
    const int cols = map.Columns();
    if (rows <= 0 || cols <= 0) return sys::Fail("the map has no cells to draw");
    // The quotient is a whole number of pixels: 200 x 100 cells give 1024 / 200 = 5, a 1000 x 500
    // picture. A 10 x 10 map is held to 16, and one of 3000 cells is raised from 0 to 1.
    const int cell = std::clamp(kTargetSide / std::max(rows, cols), 1, kMaxCellPixels);
    // The sizes are computed in 64 bits so that they cannot overflow before SizeAllowed has judged
    // them.
    const int64_t width = int64_t{cols} * cell;
    const int64_t height = int64_t{rows} * cell;
    if (!engine::Texture2D::SizeAllowed(width, height))
        return sys::Fail("a map of " + std::to_string(rows) + " x " + std::to_string(cols) + " cells is too large to draw");
    std::vector<engine::Color32> cells(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] =
                map.IsFilled(c, r) ? kWalkable : kBlocked;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto& node = path[i];
        // Nodes off the map are skipped but still count as positions, so the end colours go to the
        // path's real ends. A path of one node gets the start colour.
        if (node.row < 0 || node.col < 0 || node.row >= rows || node.col >= cols) continue;
        cells[static_cast<size_t>(node.row) * static_cast<size_t>(cols) + static_cast<size_t>(node.col)] =
            i == 0 ? kStartCell : i + 1 == path.size() ? kTargetCell : kPathCell;
    }
    std::vector<engine::Color32> pixels(static_cast<size_t>(width * height));
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] = cells[static_cast<size_t>((y / cell) * cols + x / cell)];
    auto texture = engine::Texture2D::Create(static_cast<int>(width), static_cast<int>(height));
    if (!texture || !texture->SetPixels32(pixels)) return sys::Fail("the picture could not be made");
    auto png = texture->EncodeToPNG();
    if (png.empty()) return sys::Fail("the picture could not be encoded");
    return png;
}
