/*
 * Finds a path on a grid by repeatedly expanding the first entry of a list ordered by estimated
 * total cost, until the target is opened or no open node is left. FindPath resets the previous
 * search, seeds the list with the start and pops entries; AddNeighbours prices the moves from a
 * popped node, and AddToOpenList files each neighbour whose cost improved. The flat arrays share
 * one index, row * cols_ + col, and keep the last search's costs and parents, which At reads until
 * the next search.
 */
#include "world/AStarPathfinding.h"

#include <algorithm>
#include <cstdlib>

AStarPathfinding::AStarPathfinding(int rows, int cols) {
    // An empty grid keeps rows_ and cols_ at 0, so Inside refuses every position and nothing
    // divides by cols_.
    if (rows <= 0 || cols <= 0) return;
    rows_ = rows;
    cols_ = cols;
    const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    val_.assign(n, -1);
    g_.assign(n, 0);
    f_.assign(n, 0);
    parent_.assign(n, -1);
    state_.assign(n, kBlocked);
}

AStarPathfinding::Node AStarPathfinding::Snapshot(int32_t index) const {
    Node node;
    node.row = index / cols_;
    node.col = index % cols_;
    node.val = val_[static_cast<size_t>(index)];
    node.gval = g_[static_cast<size_t>(index)];
    node.hval = searched_ ? Estimate(node.row, node.col) : 0;
    if (const int32_t p = parent_[static_cast<size_t>(index)]; node.gval != 0 && p >= 0) {
        node.parentRow = p / cols_;
        node.parentCol = p % cols_;
    }
    return node;
}

std::optional<AStarPathfinding::Node> AStarPathfinding::At(int row, int col) const {
    if (!Inside(row, col)) return std::nullopt;
    return Snapshot(row * cols_ + col);
}

int AStarPathfinding::GetNodeValue(int row, int col) const {
    return Inside(row, col) ? val_[static_cast<size_t>(row * cols_ + col)] : -1;
}

void AStarPathfinding::SetNodeValue(int row, int col, int val) {
    if (!Inside(row, col)) return;
    const auto i = static_cast<size_t>(row * cols_ + col);
    val_[i] += val;
    // Only the blocked bit follows the new sum; the open and closed bits stay. A fresh node at -1
    // becomes passable with +1, and a second +1 makes it 1 and blocks it again.
    state_[i] = static_cast<uint8_t>((state_[i] & ~kBlocked) | (val_[i] != 0 ? kBlocked : 0));
}

void AStarPathfinding::Reset() {
    std::fill(g_.begin(), g_.end(), 0);
    for (auto& s : state_) s &= kBlocked;
    open_.clear();
    openCount_ = 0;
}

// Binary insertion by f, read at the moment of comparison.
void AStarPathfinding::AddToOpenList(int32_t n) {
    // Looks for the first position whose f is not below nf. With f values 20, 30, 30, 40 and nf
    // 30, mid goes 2, 0, 1 and stops at 1, because entry 0 is below 30; the new entry lands ahead
    // of both equal ones.
    const int32_t nf = f_[static_cast<size_t>(n)];
    const int64_t count = static_cast<int64_t>(open_.size());
    int64_t lo = 0;
    int64_t hi = count;
    int64_t mid = 0;
    for (;;) {
        mid = (lo + hi) / 2;
        if (mid >= count) break;
        const int32_t midF = f_[static_cast<size_t>(Entry(static_cast<size_t>(mid)))];
        if (midF >= nf) {
            if (mid == 0) break;
            if (f_[static_cast<size_t>(Entry(static_cast<size_t>(mid - 1)))] < nf) break;
        }
        if (midF < nf) {
            lo = mid + 1;
            if (mid < hi) continue;
            break;
        }
        hi = mid - 1;
        if (lo < mid) continue;
        break;
    }
    // Logical position mid is physical position count - mid.
    open_.insert(open_.begin() + (count - mid), n);
}

// The neighbours in order: the row above, then the node's own row, then the row below, each from
// left to right.
void AStarPathfinding::AddNeighbours(int32_t c) {
    const int crow = c / cols_;
    const int ccol = c % cols_;
    const int32_t cg = g_[static_cast<size_t>(c)];
    const uint8_t* state = state_.data();
    const bool up = crow > 0, down = crow + 1 < rows_, left = ccol > 0, right = ccol + 1 < cols_;
    // Whether the orthogonal neighbours are blocked, for the corner rule (read only where they exist).
    const bool upBlocked = up && (state[c - cols_] & kBlocked), downBlocked = down && (state[c + cols_] & kBlocked);
    const bool leftBlocked = left && (state[c - 1] & kBlocked), rightBlocked = right && (state[c + 1] & kBlocked);
    const auto consider = [&](int32_t n, int row, int col, bool diagonal) {
        const auto ni = static_cast<size_t>(n);
        if (state_[ni] & (kBlocked | kClosed)) return;
        const int32_t g = cg + (diagonal ? kDiagonalCost : kStraightCost);
        // A cost of 0 means not reached yet, which works because every move costs at least 10. An
        // equal cost changes nothing, so the first parent found stays.
        if (g_[ni] != 0 && g_[ni] <= g) return;
        parent_[ni] = c;
        g_[ni] = g;
        // Must be set before the insertion, which reads it. With the target two rows and two
        // columns from c, the diagonal step towards it adds 14 + 20 = 34 to cg, a straight one 10
        // + 30 = 40.
        f_[ni] = g + Estimate(row, col);
        AddToOpenList(n);
        if (!(state_[ni] & kOpen)) {
            state_[ni] |= kOpen;
            ++openCount_;
        }
    };
    const bool pass = cornerPass_;
    if (up) {
        const int32_t above = c - cols_;
        if (left && (pass || !(upBlocked || leftBlocked))) consider(above - 1, crow - 1, ccol - 1, true);
        consider(above, crow - 1, ccol, false);
        if (right && (pass || !(upBlocked || rightBlocked))) consider(above + 1, crow - 1, ccol + 1, true);
    }
    if (left) consider(c - 1, crow, ccol - 1, false);
    if (right) consider(c + 1, crow, ccol + 1, false);
    if (down) {
        const int32_t below = c + cols_;
        if (left && (pass || !(downBlocked || leftBlocked))) consider(below - 1, crow + 1, ccol - 1, true);
        consider(below, crow + 1, ccol, false);
        if (right && (pass || !(downBlocked || rightBlocked))) consider(below + 1, crow + 1, ccol + 1, true);
    }
}

std::vector<AStarPathfinding::Node> AStarPathfinding::FindPath(int frow, int fcol, int trow, int tcol) {
    if (!Inside(frow, fcol) || !Inside(trow, tcol)) return {};
    const int32_t start = frow * cols_ + fcol;
    const int32_t target = trow * cols_ + tcol;
    // Only the target has to be passable; the start's value is not looked at.
    if (val_[static_cast<size_t>(target)] != 0) return {};
    searched_ = true;
    targetRow_ = trow;
    targetCol_ = tcol;
    Reset();
    parent_[static_cast<size_t>(start)] = -1;
    f_[static_cast<size_t>(start)] = Estimate(frow, fcol);
    open_.push_back(start);
    state_[static_cast<size_t>(start)] |= kOpen;
    openCount_ = 1;
    long expanded = 0;
    // When start and target are the same node it is open already, so nothing is expanded and the
    // path is that one node.
    while (openCount_ > 0 && !(state_[static_cast<size_t>(target)] & kOpen)) {
        const int32_t n = open_.back();
        open_.pop_back();
        if (!(state_[static_cast<size_t>(n)] & kOpen)) continue;
        state_[static_cast<size_t>(n)] &= static_cast<uint8_t>(~kOpen);
        --openCount_;
        AddNeighbours(n);
        state_[static_cast<size_t>(n)] |= kClosed;
        ++expanded;
    }
    if (expandedOut_) std::fprintf(expandedOut_, "%ld\n", expanded);
    // An open target keeps the count above 0, so 0 here means that every reachable node was
    // expanded without meeting it.
    if (openCount_ == 0) return {};
    std::vector<Node> path;
    for (int32_t n = target;; n = parent_[static_cast<size_t>(n)]) {
        path.push_back(Snapshot(n));
        if (n == start) break;
    }
    std::reverse(path.begin(), path.end());
    return path;
}
