/*
 * Builds a binary tree over a copy of the items' boxes and answers ray and box queries by walking
 * it with an explicit stack. Nodes and items are linked by index: a leaf names a range of order_,
 * whose entries are positions in the caller's original list. Build must run again when the boxes
 * change, since queries read only the copy. Raycast narrows its search by whatever limit the
 * visitor returns, while Overlapping visits every node that meets the box.
 */
#include "platform/engine/physics/Bvh.h"

#include <algorithm>

namespace engine {
namespace {

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

void Bvh::Build(const std::vector<Bounds>& items) {
    nodes_.clear();
    order_.clear();
    items_ = items;
    // Only order_ skips empty boxes; items_ keeps them, so the numbers handed to callers still
    // match their list.
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (!items[i].empty()) order_.push_back(i);
    if (order_.empty()) return;
    nodes_.reserve(order_.size() * 2 / kLeafSize + 2);
    BuildNode(0, static_cast<int>(order_.size()));
}

// Nodes are reached by index throughout, because the recursive calls append to nodes_ and may move
// it, which would break a held reference.
int Bvh::BuildNode(int first, int count) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    Bounds box, centres;
    for (int i = first; i < first + count; ++i) {
        box.Encapsulate(items_[order_[i]]);
        centres.Encapsulate(items_[order_[i]].center());
    }
    nodes_[index].bounds = box;
    if (count <= kLeafSize) {
        nodes_[index].first = first;
        nodes_[index].count = count;
        return index;
    }
    // The spread of the centres picks the axis, not the node's box, which one large item could
    // dominate.
    const Vector3 size = centres.max - centres.min;
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
    const int half = count / 2;
    // Partitions without a full sort: the first half gets the centres that are not greater along
    // the axis. Splitting by count keeps both sides non-empty even when all centres coincide; 5
    // items give 2 and 3.
    std::nth_element(order_.begin() + first, order_.begin() + first + half, order_.begin() + first + count,
                     [&](int a, int b) { return Axis(items_[a].center(), axis) < Axis(items_[b].center(), axis); });
    const int left = BuildNode(first, half);
    const int right = BuildNode(first + half, count - half);
    nodes_[index].left = left;
    nodes_[index].right = right;
    return index;
}

void Bvh::Raycast(const Ray& ray, float maxDistance, const RayVisitor& visit) const {
    if (nodes_.empty()) return;
    float limit = maxDistance;
    float enter = 0;
    if (!nodes_[0].bounds.IntersectRay(ray, limit, &enter)) return;
    struct Pending {
        int node;
        float enter;
    };
    std::vector<Pending> stack;
    stack.reserve(64);
    stack.push_back({0, enter});
    while (!stack.empty()) {
        const Pending top = stack.back();
        stack.pop_back();
        // The limit may have shrunk since this node was pushed: with children entered at 3 and 5,
        // a hit at 4 in the first drops the second here.
        if (top.enter > limit) continue;
        const Node& node = nodes_[top.node];
        if (node.left < 0) {
            for (int i = node.first; i < node.first + node.count; ++i) {
                float itemEnter = 0;
                // The visitor gets the item's original index, and its answer bounds the very next
                // item's test too.
                if (items_[order_[i]].IntersectRay(ray, limit, &itemEnter)) limit = visit(order_[i], limit);
            }
            continue;
        }
        float enterLeft = 0, enterRight = 0;
        const bool hitLeft = nodes_[node.left].bounds.IntersectRay(ray, limit, &enterLeft);
        const bool hitRight = nodes_[node.right].bounds.IntersectRay(ray, limit, &enterRight);
        // The nearer child goes on top, so it is searched first.
        if (hitLeft && hitRight) {
            if (enterLeft <= enterRight) {
                stack.push_back({node.right, enterRight});
                stack.push_back({node.left, enterLeft});
            } else {
                stack.push_back({node.left, enterLeft});
                stack.push_back({node.right, enterRight});
            }
        } else if (hitLeft) {
            stack.push_back({node.left, enterLeft});
        } else if (hitRight) {
            stack.push_back({node.right, enterRight});
        }
    }
}

// Appends to out without clearing it, so results from several calls can gather in one list.
void Bvh::Overlapping(const Bounds& box, std::vector<int>* out) const {
    if (nodes_.empty()) return;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        if (!node.bounds.Intersects(box)) continue;
        if (node.left < 0) {
            for (int i = node.first; i < node.first + node.count; ++i)
                if (items_[order_[i]].Intersects(box)) out->push_back(order_[i]);
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
}

}  // namespace engine
