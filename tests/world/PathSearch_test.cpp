// The path search: the cases the game's scripts lean on, and the search compared step for step with
// a plain transcription of the algorithm (lists and sets of node objects) on random grids, so the
// flat arrays and the reversed open list find exactly what it finds.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "world/AStarPathfinding.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

Cells CellsOf(const std::vector<AStarPathfinding::Node>& path) {
    Cells cells;
    for (const auto& n : path) cells.emplace_back(n.row, n.col);
    return cells;
}

// A grid whose cells are given as text rows: '.' passable, '#' blocked (value 1), '?' never opened (-1).
AStarPathfinding Grid(const std::vector<std::string>& rows) {
    // The first row sets the column count, so no later row may be shorter; an empty list gives a 0
    // by 0 grid.
    AStarPathfinding grid(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    grid.SetExpandedOutput(nullptr);
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < grid.cols(); ++c) {
            const char cell = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
            // Values count up from -1: a '.' cell gets one add and ends at 0, while '#' also gets
            // the add below and ends at 1.
            if (cell != '?') grid.SetNodeValue(r, c, 1);
            if (cell == '#') grid.SetNodeValue(r, c, 1);
        }
    return grid;
}

// What the search writes to its output.
std::string Expanded(AStarPathfinding& grid, int fr, int fc, int tr, int tc, std::vector<AStarPathfinding::Node>* path) {
    // The search writes to a temporary file, which must be rewound before it is read back. The
    // grid is then detached from the closed file, so a later search cannot write to it.
    std::FILE* out = std::tmpfile();
    grid.SetExpandedOutput(out);
    *path = grid.FindPath(fr, fc, tr, tc);
    std::rewind(out);
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    grid.SetExpandedOutput(nullptr);
    return std::string(text, n);
}

// The algorithm as written: node objects, a list, and sets of node pointers.
class Transcription {
public:
    struct Node {
        int row, col, val = -1;
        Node* parent = nullptr;
        int gval = 0, hval = 0;
        int fval() const { return gval + hval; }
    };
    // nodes_ gets its full size here and never grows, so the node pointers held in the list, the
    // sets and the parent fields stay valid.
    Transcription(int rows, int cols) : rows_(rows), cols_(cols), nodes_(static_cast<size_t>(rows * cols)) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                At(r, c)->row = r;
                At(r, c)->col = c;
            }
    }
    Node* At(int r, int c) {
        // Cells lie row after row: with 5 columns, (2, 4) is element 2 * 5 + 4 = 14. Outside the
        // grid the result is null.
        return r < 0 || c < 0 || r >= rows_ || c >= cols_ ? nullptr : &nodes_[static_cast<size_t>(r * cols_ + c)];
    }
    bool corner = false;
    // Stays -1 when a search is refused before it begins, which the random test takes as no
    // output; 0 means the start was the target.
    int expanded = -1;

    std::vector<Node*> FindPath(int fr, int fc, int tr, int tc) {
        Node* start = At(fr, fc);
        Node* target = At(tr, tc);
        expanded = -1;
        if (!start || !target || target->val != 0) return {};
        for (auto& n : nodes_) {
            n.parent = nullptr;
            // A gval of 0 also means "not reached yet" to Neighbours, so a cost left from an
            // earlier search would pass for one already found.
            n.gval = 0;
            n.hval = 10 * (std::abs(n.row - target->row) + std::abs(n.col - target->col));
        }
        open_.clear();
        openSet_.clear();
        closed_.clear();
        open_.push_back(start);
        openSet_.insert(start);
        expanded = 0;
        // The search stops when the target enters the open set, not when it is taken out, so the
        // path found need not be the cheapest.
        while (!openSet_.empty() && !openSet_.count(target)) {
            Node* n = open_.front();
            open_.erase(open_.begin());
            // A node whose cost drops is listed again while its older entry stays, so an entry no
            // longer in the set is a leftover to skip.
            if (!openSet_.count(n)) continue;
            openSet_.erase(n);
            Neighbours(n);
            // Closing n before the next node is expanded keeps the start from ever gaining a
            // parent, so the walk back from the target ends there.
            closed_.insert(n);
            ++expanded;
        }
        std::vector<Node*> path;
        if (openSet_.empty()) return path;
        for (Node* n = target; n; n = n->parent) path.insert(path.begin(), n);
        return path;
    }

private:
    void Neighbours(Node* c) {
        for (int r = c->row - 1; r <= c->row + 1; ++r)
            for (int k = c->col - 1; k <= c->col + 1; ++k) {
                Node* n = At(r, k);
                if (!n || n == c || n->val != 0 || closed_.count(n)) continue;
                const bool diagonal = r != c->row && k != c->col;
                // Since n is inside the grid, both side cells are too, and At cannot give null
                // here. One blocked side cell is enough to refuse the diagonal.
                if (!corner && diagonal && (At(r, c->col)->val != 0 || At(c->row, k)->val != 0)) continue;
                const int cost = diagonal ? 14 : 10;
                // On equal cost the first parent stays: a cell at 28 is left alone by another way
                // of 28 and moved by one of 24.
                if (n->gval != 0 && n->gval <= c->gval + cost) continue;
                n->parent = c;
                // An older entry of n in open_ is the same pointer and changes with it, so the
                // list may be out of order afterwards. The exact sequence of probes in Insert then
                // affects which node comes next.
                n->gval = c->gval + cost;
                Insert(n);
                openSet_.insert(n);
            }
    }
    // Halves the range and puts n before entries of equal fval, so the newest of a tie comes out
    // first. With fvals 40, 54, 54, 60 and n at 54, mid is 2, 0, then 1, and n goes in at 1.
    void Insert(Node* n) {
        int lo = 0, hi = static_cast<int>(open_.size());
        for (;;) {
            const int mid = (lo + hi) / 2;
            // hi starts one past the last entry, so an n dearer than the whole list ends up here
            // and is appended, as is the first node of an empty list.
            if (mid >= static_cast<int>(open_.size())) return Put(mid, n);
            Node* m = open_[static_cast<size_t>(mid)];
            if (m->fval() >= n->fval()) {
                if (mid == 0) return Put(0, n);
                if (open_[static_cast<size_t>(mid - 1)]->fval() < n->fval()) return Put(mid, n);
            }
            if (m->fval() < n->fval()) {
                lo = mid + 1;
                if (mid < hi) continue;
                return Put(mid, n);
            }
            hi = mid - 1;
            if (lo < mid) continue;
            return Put(mid, n);
        }
    }
    void Put(int at, Node* n) { open_.insert(open_.begin() + at, n); }

    int rows_, cols_;
    std::vector<Node> nodes_;
    std::vector<Node*> open_;
    std::set<Node*> openSet_, closed_;
};

}  // namespace

TEST(PathSearch, CasesTheScriptsLeanOn) {
    struct Case {
        const char* what;
        std::vector<std::string> grid;
        bool cornerPass;
        std::pair<int, int> from, to;
        Cells path;
        const char* expanded;  // what the search writes ("" when it writes nothing)
    };
    // In the walled-in case the four cells of the top row and the three below its first are
    // expanded before the open set runs dry, hence 7.
    const std::vector<Case> cases = {
        {"start is the target", {"...", "...", "..."}, false, {1, 1}, {1, 1}, {{1, 1}}, "0\n"},
        {"diagonal across an open 3x3", {"...", "...", "..."}, false, {0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}, "2\n"},
        {"a target never opened", {"..?", "...", "..."}, false, {0, 0}, {0, 2}, {}, ""},
        {"an occupied target", {"..#", "...", "..."}, false, {0, 0}, {0, 2}, {}, ""},
        {"a target outside", {"..", ".."}, false, {0, 0}, {2, 0}, {}, ""},
        {"a start outside", {"..", ".."}, false, {-1, 0}, {1, 1}, {}, ""},
        {"a blocked start is not tested", {"#.", ".."}, false, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, "1\n"},
        {"no diagonal past two blocked corners", {".#", "#."}, false, {0, 0}, {1, 1}, {}, "1\n"},
        {"corner passing allows it", {".#", "#."}, true, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, "1\n"},
        {"no diagonal past one blocked corner", {"..", "#."}, false, {0, 0}, {1, 1}, {{0, 0}, {0, 1}, {1, 1}}, "2\n"},
        {"a walled-in target: no path, no endless loop", {"....", ".###", ".#.#", ".###"}, false, {0, 0}, {2, 2}, {}, "7\n"},
    };
    for (const auto& c : cases) {
        AStarPathfinding grid = Grid(c.grid);
        grid.SetCornerPass(c.cornerPass);
        std::vector<AStarPathfinding::Node> path;
        EXPECT_EQ(Expanded(grid, c.from.first, c.from.second, c.to.first, c.to.second, &path), c.expanded) << c.what;
        EXPECT_EQ(CellsOf(path), c.path) << c.what;
    }
}

TEST(PathSearch, MovesCostTenAndFourteen) {
    AStarPathfinding grid = Grid({".#", "#."});
    grid.SetCornerPass(true);
    auto path = grid.FindPath(0, 0, 1, 1);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1].gval, 14);
    EXPECT_EQ(path[1].parentRow, 0);
    grid = Grid({"....."});
    path = grid.FindPath(0, 0, 0, 4);
    ASSERT_EQ(path.size(), 5u);
    EXPECT_EQ(path.back().gval, 40);
    EXPECT_EQ(path.back().hval, 0);
    EXPECT_EQ(path.front().hval, 40);
}

TEST(PathSearch, NodeValuesAreCounters) {
    AStarPathfinding grid(2, 3);
    EXPECT_EQ(grid.GetNodeValue(1, 2), -1);
    grid.SetNodeValue(1, 2, 1);
    EXPECT_EQ(grid.GetNodeValue(1, 2), 0);
    grid.SetNodeValue(1, 2, 1);
    EXPECT_EQ(grid.GetNodeValue(1, 2), 1);
    grid.SetNodeValue(2, 0, 1);
    grid.SetNodeValue(-1, 0, 1);
    EXPECT_EQ(grid.GetNodeValue(2, 0), -1);
    // Numbered row after row, (0, 3) would be element 3, which is cell (1, 0), so the column needs
    // a bounds check of its own.
    EXPECT_EQ(grid.GetNodeValue(0, 3), -1);
    EXPECT_FALSE(grid.At(0, 3));
    ASSERT_TRUE(grid.At(1, 2));
    EXPECT_EQ(grid.At(1, 2)->val, 1);
}

TEST(PathSearch, AnEmptyGridFindsNothing) {
    for (const auto& [rows, cols] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{-3, 4}}) {
        AStarPathfinding grid(rows, cols);
        grid.SetExpandedOutput(nullptr);
        EXPECT_TRUE(grid.FindPath(0, 0, 0, 0).empty());
        EXPECT_EQ(grid.GetNodeValue(0, 0), -1);
    }
}

TEST(PathSearch, EachSearchStartsAfresh) {
    AStarPathfinding grid = Grid({".....", ".....", "....."});
    const auto first = grid.FindPath(0, 0, 2, 4);
    grid.FindPath(2, 4, 0, 0);
    EXPECT_EQ(grid.FindPath(0, 0, 2, 4), first);
    EXPECT_EQ(grid.At(2, 4)->hval, 0);
    // hval holds the distance to the last search's target: 10 * (2 + 4) = 60 from this corner.
    EXPECT_EQ(grid.At(0, 0)->hval, 60);
}

TEST(PathSearch, FindsWhatTheAlgorithmAsWrittenFinds) {
    // The fixed seed repeats the same grids on each run, so a round named in a failure can be
    // reproduced.
    std::mt19937 random(20261226);
    for (int round = 0; round < 300; ++round) {
        const int rows = 1 + static_cast<int>(random() % 24);
        const int cols = 1 + static_cast<int>(random() % 24);
        const int blockedPercent = static_cast<int>(random() % 45);
        AStarPathfinding ours(rows, cols);
        ours.SetExpandedOutput(nullptr);
        Transcription reference(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Blocked cells get 0, 2 or 4 adds and end at -1, 1 or 3, which covers blocking on
                // both sides of the passable 0.
                const int adds = static_cast<int>(random() % 100) < blockedPercent ? static_cast<int>(random() % 3) * 2 : 1;
                for (int a = 0; a < adds; ++a) {
                    ours.SetNodeValue(r, c, 1);
                    reference.At(r, c)->val += 1;
                }
            }
        const bool corner = random() % 2;
        ours.SetCornerPass(corner);
        reference.corner = corner;
        // Several searches share one grid, so state left behind by one would show up in the next.
        for (int search = 0; search < 4; ++search) {
            const int fr = static_cast<int>(random() % rows), fc = static_cast<int>(random() % cols);
            const int tr = static_cast<int>(random() % rows), tc = static_cast<int>(random() % cols);
            std::vector<AStarPathfinding::Node> path;
            const std::string expanded = Expanded(ours, fr, fc, tr, tc, &path);
            const auto want = reference.FindPath(fr, fc, tr, tc);
            ASSERT_EQ(path.size(), want.size()) << "round " << round << " search " << search;
            for (size_t i = 0; i < path.size(); ++i) {
                ASSERT_EQ(path[i].row, want[i]->row);
                ASSERT_EQ(path[i].col, want[i]->col);
                ASSERT_EQ(path[i].gval, want[i]->gval);
            }
            ASSERT_EQ(expanded, reference.expanded < 0 ? "" : std::to_string(reference.expanded) + "\n")
                << "round " << round << " search " << search;
        }
    }
}
