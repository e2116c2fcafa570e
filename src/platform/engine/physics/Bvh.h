#pragma once
// Inside the engine: the bounding-volume tree the physics queries run on.
//
// Built top down over the items' bounds: each node splits its items at the median of their
// centres along the longest side of the centres' box, down to leaves of at most kLeafSize items.
// A ray visits the nodes it enters, nearer child first, and skips nodes that start beyond the
// distance the visitor has narrowed the search to; so a nearest-hit query touches only the
// items around the ray's first hit.
#include <functional>
#include <vector>

#include "platform/engine/core/Ray.h"
#include "platform/engine/physics/Bounds.h"

namespace engine {

class Bvh {
public:
    static constexpr int kLeafSize = 4;

    // Empty bounds are left out.
    void Build(const std::vector<Bounds>& items);
    bool empty() const { return nodes_.empty(); }

    // Called with each item whose bounds the ray enters before the current limit; returns the new
    // limit (the same one to keep looking as far, a smaller one after a nearer hit).
    using RayVisitor = std::function<float(int item, float limit)>;
    void Raycast(const Ray& ray, float maxDistance, const RayVisitor& visit) const;
    // The items whose bounds meet `box`, in no particular order.
    void Overlapping(const Bounds& box, std::vector<int>* out) const;

private:
    struct Node {
        Bounds bounds;
        int left = -1, right = -1;  // children, or -1 in a leaf
        int first = 0, count = 0;   // a leaf's items in order_
    };
    int BuildNode(int first, int count);

    std::vector<Node> nodes_;
    std::vector<int> order_;
    std::vector<Bounds> items_;
};

}  // namespace engine
