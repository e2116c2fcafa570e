#pragma once
// AStarPathfinding: A* on a rectangular grid of integer-valued nodes with 8-way moves.
//
// A node is passable when its value is 0. Values start at -1 and SetNodeValue adds to them, so a
// value works as a counter: one addition of 1 opens a fresh node, any other sum blocks it.
//
// The search, as the game's scripts rely on it:
//   - moves along a row or column cost 10, diagonal moves 14; a diagonal move past a blocked
//     orthogonal neighbour is refused unless corner passing is on;
//   - the estimate is 10 times the Manhattan distance to the target;
//   - every search first resets every node (parent, cost so far, estimate) and empties the open
//     list and the open and closed sets; node values persist;
//   - the open list is kept in order of f = g + h by a binary search at insertion (before every
//     entry of equal f, so the latest of equal f is taken first); a node whose cost improves is
//     inserted again and its older entry stays, so the list may hold it twice and need not stay
//     sorted; an entry whose node is no longer open is dropped when taken;
//   - the search stops as soon as the target enters the open set, so the path is the first that
//     reaches the target, not necessarily the cheapest;
//   - it writes the number of expanded nodes as a decimal line to its output (standard output
//     unless told otherwise) when both ends are inside the grid and the target is passable.
//
// Storage: node fields live in flat arrays indexed row * cols + col, the open and closed sets are
// one state byte per node, and the open list is kept back to front so that taking its first entry
// costs nothing. The reset writes each node's cost and state; its estimate is a function of its
// place and the target, worked out where it is needed, and its parent counts only once the node
// has a cost (the start's is cleared), so neither needs writing. None of this changes what the
// search finds or what a node reads afterwards.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

class AStarPathfinding {
public:
    static constexpr int kStraightCost = 10;
    static constexpr int kDiagonalCost = 14;

    // What a node holds; parentRow and parentCol are -1 without a parent.
    struct Node {
        int row = 0;
        int col = 0;
        int val = -1;
        int gval = 0;
        int hval = 0;
        int parentRow = -1;
        int parentCol = -1;
        int fval() const { return gval + hval; }
        bool operator==(const Node&) const = default;
    };

    // A grid of rows x cols nodes, all of value -1; a negative size makes an empty grid.
    AStarPathfinding(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::optional<Node> At(int row, int col) const;
    void SetCornerPass(bool cornerPass) { cornerPass_ = cornerPass; }
    bool cornerPass() const { return cornerPass_; }
    int GetNodeValue(int row, int col) const;
    void SetNodeValue(int row, int col, int val);
    // The path from start to target, both included, or empty.
    std::vector<Node> FindPath(int frow, int fcol, int trow, int tcol);
    // Where the expanded count goes; null writes nothing.
    void SetExpandedOutput(std::FILE* out) { expandedOut_ = out; }

private:
    // A node's state byte: blocked (its value is not 0), in the open set, in the closed set.
    enum State : uint8_t { kBlocked = 1, kOpen = 2, kClosed = 4 };

    bool Inside(int row, int col) const { return row >= 0 && col >= 0 && row < rows_ && col < cols_; }
    void Reset();
    int Estimate(int row, int col) const {
        return kStraightCost * ((row > targetRow_ ? row - targetRow_ : targetRow_ - row) +
                                (col > targetCol_ ? col - targetCol_ : targetCol_ - col));
    }
    void AddNeighbours(int32_t c);
    void AddToOpenList(int32_t n);
    // Entry i of the open list (0 the first).
    int32_t Entry(size_t i) const { return open_[open_.size() - 1 - i]; }
    Node Snapshot(int32_t index) const;

    int rows_ = 0;
    int cols_ = 0;
    bool cornerPass_ = false;
    std::vector<int32_t> val_;
    std::vector<int32_t> g_;
    std::vector<int32_t> f_;  // g + estimate, for nodes that have a cost
    std::vector<int32_t> parent_;
    std::vector<uint8_t> state_;
    std::vector<int32_t> open_;  // the open list, last entry first
    int64_t openCount_ = 0;      // nodes in the open set
    bool searched_ = false;      // estimates are 0 until the first search
    int targetRow_ = 0;
    int targetCol_ = 0;
    std::FILE* expandedOut_ = stdout;
};
