// Walk maps: the path search against a textbook binary-heap A* with the same moves, costs and
// estimate, and how far the paths of both fall from the cheapest (Dijkstra) on the same scenarios;
// reading a large map file against reading its bytes alone; building a wall with holes.
//
// Grids: random ones with 30 % of the cells blocked, and a 512 x 512 map of rooms joined by doors,
// written and read back in the plain-text grid-benchmark format ("type octile", "height H",
// "width W", "map", then one line per row: '.' or 'G' passable, anything else blocked).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "support/TempDir.h"
#include "world/AStarPathfinding.h"
#include "world/MapData.h"
#include "world/MapHelper.h"
#include "world/WallMeshGenerator.h"

namespace {

// Cells lie row by row, so cell (r, c) is at r * cols + c; with 512 columns, (2, 5) is at index
// 1029. Open checks no range, so callers must test the row and column first.
struct Grid {
    int rows = 0, cols = 0;
    std::vector<uint8_t> open;  // 1 passable
    bool Open(int r, int c) const { return open[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]; }
};

Grid RandomGrid(int side, double blocked, uint64_t seed) {
    Grid g{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * static_cast<size_t>(side))};
    std::mt19937_64 random(seed);
    // With blocked at 0.30 the limit is 300: draws 0 to 299 give a blocked cell (0), 300 to 999 a
    // passable one (1). A plain remainder of a seeded engine gives the same grid on every run.
    for (auto& cell : g.open) cell = (random() % 1000) >= static_cast<uint64_t>(blocked * 1000);
    return g;
}

// Rooms of 32 x 32 cells with walls one cell thick and a door 3 cells wide in each wall segment.
std::string RoomMapText(int side, uint64_t seed) {
    // side must be a multiple of 32. With 512 the walls fall on rows and columns 31, 63 and so on
    // up to 511, which is the map's last row and column.
    constexpr int kRoom = 32;
    std::vector<std::string> rows(static_cast<size_t>(side), std::string(static_cast<size_t>(side), '.'));
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            if (i % kRoom == kRoom - 1 || j % kRoom == kRoom - 1) rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = '@';
    std::mt19937_64 random(seed);
    for (int wall = kRoom - 1; wall < side; wall += kRoom)
        for (int start = 0; start < side; start += kRoom) {
            // The door starts 2 to 27 cells into the segment and so ends at 29 at the latest. It
            // never reaches the crossing wall at 31, and for a side that is a multiple of 32 it
            // stays inside the map.
            const int door = start + 2 + static_cast<int>(random() % (kRoom - 6));
            for (int d = door; d < door + 3; ++d) {
                // One draw places two doors, mirrored across the map's diagonal: the same offset
                // opens the wall along a row and the wall along a column.
                rows[static_cast<size_t>(wall)][static_cast<size_t>(d)] = '.';  // doors in walls across
                rows[static_cast<size_t>(d)][static_cast<size_t>(wall)] = '.';  // and in walls along
            }
        }
    std::string text = "type octile\nheight " + std::to_string(side) + "\nwidth " + std::to_string(side) + "\nmap\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// Accepts the header fields in one fixed order, the order RoomMapText writes them in. A file that
// cannot be opened fails at the first read and is reported as not an octile map.
Grid ReadOctileMap(const std::string& path) {
    std::ifstream in(path);
    std::string word, type;
    Grid g;
    if (!(in >> word >> type) || word != "type" || type != "octile") throw std::runtime_error(path + ": not an octile map");
    if (!(in >> word >> g.rows) || word != "height" || !(in >> word >> g.cols) || word != "width" || !(in >> word) ||
        word != "map" || g.rows <= 0 || g.cols <= 0)
        throw std::runtime_error(path + ": bad header");
    g.open.reserve(static_cast<size_t>(g.rows) * static_cast<size_t>(g.cols));
    for (int r = 0; r < g.rows; ++r) {
        std::string line;
        // Reading by word skips line ends, so a row must hold no spaces. A row longer than the
        // width is refused too, which keeps the row-by-row indexing of Grid valid.
        if (!(in >> line) || static_cast<int>(line.size()) != g.cols) throw std::runtime_error(path + ": short row");
        for (char c : line) g.open.push_back(c == '.' || c == 'G');
    }
    return g;
}

// Copies a Grid into the search's own structure. Only passable cells are written; blocked ones
// keep the value the constructor gave them.
AStarPathfinding PartGrid(const Grid& g) {
    AStarPathfinding grid(g.rows, g.cols);
    grid.SetExpandedOutput(nullptr);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c)
            if (g.Open(r, c)) grid.SetNodeValue(r, c, 1);
    return grid;
}

// Textbook A* (or Dijkstra with weight 0): a binary heap of (f, node) with stale entries skipped,
// fresh arrays per search, the target's cost once it is taken from the heap; -1 without a path.
int HeapSearch(const Grid& g, int fr, int fc, int tr, int tc, int weight) {
    const int n = g.rows * g.cols;
    std::vector<int> cost(static_cast<size_t>(n), std::numeric_limits<int>::max());
    std::vector<uint8_t> closed(static_cast<size_t>(n));
    using Entry = std::pair<int, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    // With weight 1 the estimate is ten per row and column of distance. It can exceed the true
    // cost: one diagonal step costs 14 but is estimated at 20. So A* may return a path dearer than
    // the cheapest, while weight 0 gives the exact optimum.
    const auto h = [&](int r, int c) { return weight * 10 * (std::abs(r - tr) + std::abs(c - tc)); };
    const int start = fr * g.cols + fc, target = tr * g.cols + tc;
    cost[static_cast<size_t>(start)] = 0;
    heap.emplace(h(fr, fc), start);
    while (!heap.empty()) {
        const int node = heap.top().second;
        heap.pop();
        // A cell is pushed again whenever its cost drops, and the older entry stays in the heap.
        // The cheaper entry comes out first and closes the cell, so the later one is dropped here.
        if (closed[static_cast<size_t>(node)]) continue;
        if (node == target) return cost[static_cast<size_t>(node)];
        closed[static_cast<size_t>(node)] = 1;
        const int r = node / g.cols, c = node % g.cols;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int nr = r + dr, nc = c + dc;
                // The range tests must come before Open, which does not check. They also cover the
                // two side cells read for a diagonal, since those combine rows and columns already
                // known to be in range.
                if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= g.rows || nc >= g.cols || !g.Open(nr, nc)) continue;
                const bool diagonal = dr != 0 && dc != 0;
                // A diagonal step needs both cells beside it passable, so paths do not cut corners
                // of blocked cells.
                if (diagonal && (!g.Open(nr, c) || !g.Open(r, nc))) continue;
                const int next = nr * g.cols + nc;
                const int through = cost[static_cast<size_t>(node)] + (diagonal ? 14 : 10);
                // A closed cell is not reopened, even if a cheaper way to it turns up later. With
                // weight 0 that cannot happen, because cells are then taken in order of true cost.
                if (closed[static_cast<size_t>(next)] || through >= cost[static_cast<size_t>(next)]) continue;
                cost[static_cast<size_t>(next)] = through;
                heap.emplace(through + h(nr, nc), next);
            }
    }
    return -1;
}

struct Scenario {
    int fr, fc, tr, tc, optimum;
};

// Pairs of passable cells that a path joins, picked at random.
std::vector<Scenario> Scenarios(const Grid& g, int count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<Scenario> out;
    // Runs until count pairs are found, so the grid must have passable cells that a path joins.
    // The same pair may be drawn twice.
    while (static_cast<int>(out.size()) < count) {
        Scenario s{static_cast<int>(random() % g.rows), static_cast<int>(random() % g.cols),
                   static_cast<int>(random() % g.rows), static_cast<int>(random() % g.cols), 0};
        if (!g.Open(s.fr, s.fc) || !g.Open(s.tr, s.tc)) continue;
        s.optimum = HeapSearch(g, s.fr, s.fc, s.tr, s.tc, 0);
        // Drops pairs without a path (-1) and pairs whose start is the target (0). SearchBench
        // divides by the optimum, so it must be above zero.
        if (s.optimum > 0) out.push_back(s);
    }
    return out;
}

std::string Percent(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", v);
    return text;
}

// Measures path quality first, untimed, then times whole batches over the same scenarios. One
// search grid serves all FindPath calls, so setting it up is not in the time.
void SearchBench(const std::string& name, const Grid& g, int count) {
    const auto scenarios = Scenarios(g, count, 99);
    AStarPathfinding grid = PartGrid(g);
    double oursExcess = 0, oursWorst = 0, anchorExcess = 0, anchorWorst = 0;
    for (const auto& s : scenarios) {
        const auto path = grid.FindPath(s.fr, s.fc, s.tr, s.tc);
        if (path.empty()) throw std::runtime_error(name + ": the search found no path where one exists");
        // Excess over the optimum in percent: where the cheapest path costs 14 and the found one
        // 20, this is 42.86. The last node's gval is taken as the cost of the whole path, in the
        // same units of 10 and 14.
        const double ours = 100.0 * (path.back().gval - s.optimum) / s.optimum;
        const double anchor = 100.0 * (HeapSearch(g, s.fr, s.fc, s.tr, s.tc, 1) - s.optimum) / s.optimum;
        oursExcess += ours;
        anchorExcess += anchor;
        oursWorst = std::max(oursWorst, ours);
        anchorWorst = std::max(anchorWorst, anchor);
    }
    const double ours = bench::TimePerCall([&] {
        for (const auto& s : scenarios) grid.FindPath(s.fr, s.fc, s.tr, s.tc);
    }, 0.3, 3);
    const double anchor = bench::TimePerCall([&] {
        for (const auto& s : scenarios) HeapSearch(g, s.fr, s.fc, s.tr, s.tc, 1);
    }, 0.3, 3);
    // Turns seconds per batch into milliseconds per path: with 40 scenarios, a batch of 0.02 s
    // becomes 0.5 ms.
    const double per = 1e3 / static_cast<double>(scenarios.size());
    bench::Report("FindPath " + name, ours * per, "binary-heap A*", anchor * per, "ms/path", bench::Kind::Cost);
    bench::Note("FindPath " + name + " cost over Dijkstra",
                "ours mean " + Percent(oursExcess / static_cast<double>(scenarios.size())) + ", worst " + Percent(oursWorst) +
                    "; binary-heap A* mean " + Percent(anchorExcess / static_cast<double>(scenarios.size())) + ", worst " +
                    Percent(anchorWorst) + " (" + std::to_string(scenarios.size()) + " paths)");
}

std::string ReadBytes(const std::string& path) {
    // Opening at the end makes tellg give the file's size, so the string is allocated once; the
    // seek back to 0 must come before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace

ZORV_BENCH(walkmap_search) {
    SearchBench("256x256 30% blocked", RandomGrid(256, 0.30, 1), 40);
    SearchBench("1024x1024 30% blocked", RandomGrid(1024, 0.30, 2), 12);
    testsupport::TempDir dir;
    const auto path = (dir / "rooms512.map").string();
    // The temporary stream closes at the end of this statement, so the map is fully written before
    // ReadOctileMap opens it.
    std::ofstream(path) << RoomMapText(512, 3);
    SearchBench("512x512 rooms", ReadOctileMap(path), 20);
}

ZORV_BENCH(walkmap_read) {
    testsupport::TempDir dir;
    const auto path = (dir / "Hall.bytes").string();
    MapHelper painter;
    painter.mWidth = painter.mLength = 1024;
    painter.mUnit = 1;
    // Comes after the dimensions and unit are set and before the loop below fills mMapInfo with
    // random words.
    painter.UpdateMapInfo();
    std::mt19937_64 random(4);
    for (auto& words : painter.mMapInfo)
        for (auto& w : words) w = static_cast<int64_t>(random());
    if (!painter.SaveMapAs(path)) throw std::runtime_error("cannot write " + path);
    size_t rows = 0;
    const double ours = bench::TimePerCall([&] {
        // Each call reads the file again, as the anchor does, so the gap between the two figures
        // is the cost of parsing.
        auto map = ReadMapData(ReadBytes(path));
        if (!map) throw std::runtime_error(map.message());
        rows = static_cast<size_t>(map->Rows());
    });
    const double anchor = bench::TimePerCall([&] { rows = ReadBytes(path).size() > 0 ? rows : 0; });
    bench::Report("Read a 1024x1024 walk map", ours * 1e6, "the file's bytes alone", anchor * 1e6, "us", bench::Kind::Cost);
}

ZORV_BENCH(walkmap_wall) {
    auto wall = WallMeshGenerator::Create(20, 6, 0.5f,
                                          {{1, 0, 1, 3}, {3, 2, 2, 2}, {6, 1.5f, 3, 3}, {10, 0, 2, 4}, {13, 3, 1, 1}, {16, 2, 3, 2.5f}});
    if (!wall) throw std::runtime_error(wall.message());
    const double seconds = bench::TimePerCall([&] { (*wall)->GenerateWallMeshs(); });
    size_t triangles = 0;
    // Three indices make one triangle. The count is taken after the timing, so it adds nothing to
    // the figure.
    for (const auto& mesh : (*wall)->Meshes()) triangles += mesh->triangles.size() / 3;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f us per build, %zu triangles in 6 meshes", seconds * 1e6, triangles);
    bench::Note("Wall 20x6 cells with 6 holes", text);
}
