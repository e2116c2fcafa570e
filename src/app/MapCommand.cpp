// zorv map new | path | show. The grid a map gives the search is the one the game's scripts build:
// rows and columns as the map holds them, and one SetNodeValue(row, col, 1) per painted cell, so
// painted cells become passable and the others stay blocked at -1.
#include "app/MapCommand.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/sys/ReplaceFile.h"
#include "world/AStarPathfinding.h"
#include "world/MapData.h"
#include "world/MapHelper.h"
#include "world/MapPicture.h"

namespace {

// Exit statuses: 1 for work that failed, 2 for options that make no sense.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kMaxSide = 1 << 16;
constexpr int64_t kMaxCells = int64_t{1} << 26;
// A walk map of the largest grid above is 512 MiB; anything larger is not a map.
constexpr std::streamoff kMaxMapFileBytes = std::streamoff{600} << 20;

int Fail(const std::string& why) {
    std::fprintf(stderr, "zorv map: %s\n", why.c_str());
    return kFailure;
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "zorv map: %s\n", why.c_str());
    return kUsageError;
}

// "a,b" as two numbers of type T; nothing for anything else.
template <class T>
std::optional<std::pair<T, T>> Pair(const std::string& text, char separator = ',') {
    std::istringstream in(text);
    T a{}, b{};
    char sep = 0;
    // get() does not skip white space, so "1, 2" is accepted but "1 ,2" is not.
    if (!(in >> a) || !in.get(sep) || sep != separator || !(in >> b)) return std::nullopt;
    in >> std::ws;
    // Anything left after the second value refuses the text, so "1,2x" is not read as 1,2.
    if (!in.eof()) return std::nullopt;
    return std::make_pair(a, b);
}

// The largest extent not above count * unit whose cell count, as the map computes it, is count.
float Extent(int count, float unit) {
    // Rounding in the product can make InnerCount find one cell too many, so the extent steps down
    // one float at a time until the count fits. A count of 0 gives 0 and skips the loop.
    float extent = static_cast<float>(count) * unit;
    while (extent > 0 && MapData::InnerCount(extent, unit) > count) extent = std::nextafter(extent, 0.0f);
    return extent;
}

sys::Result<MapData> ReadMapFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return sys::Fail("cannot read " + path);
    // The stream was opened at its end, so this position is the file size; a failed query gives -1
    // and is refused below. Reading needs the seek back to 0 first.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxMapFileBytes) return sys::Fail(path + " is too large for a walk map");
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return sys::Fail("cannot read " + path);
    auto map = ReadMapData(bytes);
    if (!map) return sys::Fail(path + " is not a walk map: " + map.message());
    return map;
}

AStarPathfinding BuildGrid(const MapData& map) {
    AStarPathfinding grid(map.Rows(), map.Columns());
    // The argument order flips here: IsFilled takes column then row, SetNodeValue row then column.
    // Mixing them up would transpose the map.
    for (int r = 0; r < map.Rows(); ++r)
        for (int c = 0; c < map.Columns(); ++c)
            if (map.IsFilled(c, r)) grid.SetNodeValue(r, c, 1);
    return grid;
}

// The cells to leave unpainted: from the file's "row,col" lines, or P % of all cells at random.
sys::Result<std::vector<std::pair<int, int>>> BlockedCells(const MapNewOptions& o) {
    std::vector<std::pair<int, int>> cells;
    // A blocked file wins over a random percentage when both are given; with neither, the list
    // stays empty and every cell is painted.
    if (!o.blockedFile.empty()) {
        std::ifstream in(o.blockedFile);
        if (!in) return sys::Fail("cannot read " + o.blockedFile);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            // Blank lines and lines starting with # are skipped but still counted, so the line
            // number in an error matches the file.
            if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
            // Pair would skip a trailing carriage return as white space anyway; dropping it keeps
            // it out of the quoted error text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto cell = Pair<int>(line);
            if (!cell || cell->first < 0 || cell->second < 0 || cell->first >= o.rows || cell->second >= o.cols)
                return sys::Fail(o.blockedFile + " line " + std::to_string(n) + ": \"" + line +
                                 "\" is not a row,col of the grid");
            cells.push_back(*cell);
        }
    } else if (o.randomPercent) {
        // A partial Fisher-Yates shuffle on a generator whose sequence the standard fixes, so a
        // seed gives the same map everywhere.
        const int64_t total = int64_t{o.rows} * o.cols;
        // Rounds to the nearest cell: 2.5 % of a 10 x 10 grid is 2.5, which gives 3. RunMapNew has
        // already limited the percentage to 0 to 100, so count cannot exceed total.
        const auto count = static_cast<int64_t>(std::llround(*o.randomPercent / 100.0 * static_cast<double>(total)));
        std::vector<int64_t> order(static_cast<size_t>(total));
        for (int64_t i = 0; i < total; ++i) order[static_cast<size_t>(i)] = i;
        std::mt19937_64 random(o.seed);
        // Step i swaps a random entry from i onwards into place i, so the first count entries are
        // distinct cells and the rest need no shuffling. The plain modulo is deliberate to keep:
        // the standard does not fix how std::uniform_int_distribution maps values, so using it
        // could change the map between libraries. The divisor is at least 1 because i < count <=
        // total.
        for (int64_t i = 0; i < count; ++i) {
            const int64_t j = i + static_cast<int64_t>(random() % static_cast<uint64_t>(total - i));
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
            // An index counts along the rows: with 5 columns, 13 is row 2, column 3.
            cells.emplace_back(static_cast<int>(order[static_cast<size_t>(i)] / o.cols),
                               static_cast<int>(order[static_cast<size_t>(i)] % o.cols));
        }
    }
    return cells;
}

// The path must not be empty, since the cost is taken from its last node; RunMapPath returns
// before this call when nothing was found.
void PrintPath(const std::vector<AStarPathfinding::Node>& path) {
    for (const auto& node : path) std::printf("%d,%d\n", node.row, node.col);
    std::printf("cost: %d\n", path.back().gval);
}

// Both ends inside the grid and on painted cells, or the reason they are not.
std::optional<std::string> BadEnd(const AStarPathfinding& grid, const char* which, std::pair<int, int> cell) {
    const std::string where = std::to_string(cell.first) + "," + std::to_string(cell.second);
    // The range test has to come before GetNodeValue, which is asked for the same row and column.
    if (cell.first < 0 || cell.second < 0 || cell.first >= grid.rows() || cell.second >= grid.cols())
        return std::string(which) + " " + where + " is outside the " + std::to_string(grid.rows()) + " x " +
               std::to_string(grid.cols()) + " grid";
    if (grid.GetNodeValue(cell.first, cell.second) != 0) return std::string(which) + " " + where + " is on a blocked cell";
    return std::nullopt;
}

}  // namespace

// Checks the options, collects the blocked cells, paints the whole grid and then unpaints those
// cells, and saves only once the resulting size is confirmed. Bad options return before any file
// is read or written.
int RunMapNew(const MapNewOptions& o) {
    // The product is taken in 64 bits because two sides of 65536 would overflow an int. A side of
    // 0 is allowed, and 65536 x 1024 is exactly the largest cell count.
    if (o.rows < 0 || o.cols < 0 || o.rows > kMaxSide || o.cols > kMaxSide || int64_t{o.rows} * o.cols > kMaxCells)
        return Usage("--rows and --cols must be 0 to " + std::to_string(kMaxSide) + ", with at most " +
                     std::to_string(kMaxCells) + " cells");
    // Written as a negated comparison so that NaN is refused too; the percentage test below does
    // the same.
    if (!(o.unit > 0) || !std::isfinite(o.unit)) return Usage("--unit must be a positive number");
    const auto origin = Pair<float>(o.origin);
    if (!origin || !std::isfinite(origin->first) || !std::isfinite(origin->second))
        return Usage("--origin must be X,Z: \"" + o.origin + "\"");
    if (o.randomPercent && !(*o.randomPercent >= 0 && *o.randomPercent <= 100))
        return Usage("--random must be a percentage from 0 to 100");
    auto blocked = BlockedCells(o);
    if (!blocked) return Fail(blocked.message());

    MapHelper helper;
    helper.mStartX = origin->first;
    helper.mStartZ = origin->second;
    helper.mUnit = o.unit;
    // Columns run along the width and X, rows along the length and Z, matching the way paint
    // places a cell.
    helper.mWidth = Extent(o.cols, o.unit);
    helper.mLength = Extent(o.rows, o.unit);
    helper.UpdateMapInfo();
    // Paint every cell at its centre, then clear the blocked ones, as a painter would.
    const auto paint = [&](int row, int col) {
        // With origin 10,20 and unit 2, row 3, column 1 is painted at x 12, z 26.
        helper.SetPointInfo(helper.mStartX + static_cast<float>(col) * o.unit, helper.mStartZ + static_cast<float>(row) * o.unit);
    };
    helper.isFillGrid = true;
    for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.cols; ++c) paint(r, c);
    helper.isFillGrid = false;
    for (const auto& [r, c] : *blocked) paint(r, c);

    const MapData map = helper.ToMapData();
    // Extent only keeps the count from being too high, so a unit that floats cannot step finely
    // enough may still give too few cells. Comparing before the save keeps such a map from being
    // written.
    if (o.rows > 0 && o.cols > 0 && (map.Rows() != o.rows || map.Columns() != o.cols))
        return Fail("a unit of " + std::to_string(o.unit) + " cannot give " + std::to_string(o.rows) + " x " +
                    std::to_string(o.cols) + " cells");
    if (auto saved = helper.SaveMapAs(o.out); !saved) return Fail(saved.message());
    int64_t walkable = 0;
    for (int r = 0; r < map.Rows(); ++r)
        for (int c = 0; c < map.Columns(); ++c) walkable += map.IsFilled(c, r);
    std::printf("map: %d rows x %d columns, %lld walkable cells, written to %s\n", map.Rows(), map.Columns(),
                static_cast<long long>(walkable), o.out.c_str());
    return 0;
}

int RunMapPath(const MapPathOptions& o) {
    const auto from = Pair<int>(o.from);
    const auto to = Pair<int>(o.to);
    // The ends are parsed before the file is opened, so malformed text gives status 2 whatever the
    // state of the file.
    if (!from || !to) return Usage("--from and --to must be ROW,COL");
    auto map = ReadMapFile(o.file);
    if (!map) return Fail(map.message());
    AStarPathfinding grid = BuildGrid(*map);
    grid.SetCornerPass(o.cornerPass);
    // Testing the ends first gives a precise reason for a bad one and leaves "no path" to mean
    // that the search itself found nothing.
    if (auto bad = BadEnd(grid, "start", *from)) return Fail(*bad);
    if (auto bad = BadEnd(grid, "target", *to)) return Fail(*bad);
    const auto path = grid.FindPath(from->first, from->second, to->first, to->second);
    // No path counts as failure: stdout gets "no path" for scripts to read, stderr gets the
    // reason, and the status is 1. The flush puts the stdout line out before the stderr one.
    if (path.empty()) {
        std::printf("no path\n");
        std::fflush(stdout);
        return Fail("no path from " + o.from + " to " + o.to);
    }
    PrintPath(path);
    return 0;
}

int RunMapShow(const MapShowOptions& o) {
    auto map = ReadMapFile(o.file);
    if (!map) return Fail(map.message());
    std::vector<AStarPathfinding::Node> path;
    if (!o.path.empty()) {
        const auto colon = o.path.find(':');
        // Without a colon both ends become empty, so a missing separator and a malformed cell end
        // in the same usage message.
        const auto from = colon == std::string::npos ? std::nullopt : Pair<int>(o.path.substr(0, colon));
        const auto to = colon == std::string::npos ? std::nullopt : Pair<int>(o.path.substr(colon + 1));
        if (!from || !to) return Usage("--path must be ROW,COL:ROW,COL");
        // Corner passing stays at the grid's default here, while RunMapPath sets it from its
        // option, so the two commands need not find the same route.
        AStarPathfinding grid = BuildGrid(*map);
        grid.SetExpandedOutput(nullptr);
        if (auto bad = BadEnd(grid, "start", *from)) return Fail(*bad);
        if (auto bad = BadEnd(grid, "target", *to)) return Fail(*bad);
        path = grid.FindPath(from->first, from->second, to->first, to->second);
        if (path.empty()) return Fail("no path from " + o.path.substr(0, colon) + " to " + o.path.substr(colon + 1));
    }
    auto png = DrawMapPng(*map, path);
    if (!png) return Fail(png.message());
    // The view borrows the picture's buffer, so png has to outlive the write below.
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto saved = sys::ReplaceFileAtomically(o.png, bytes, sys::Durability::Cached); !saved) return Fail(saved.message());
    std::printf("map: %d rows x %d columns drawn to %s%s\n", map->Rows(), map->Columns(), o.png.c_str(),
                path.empty() ? "" : (", path of " + std::to_string(path.size()) + " cells").c_str());
    return 0;
}
