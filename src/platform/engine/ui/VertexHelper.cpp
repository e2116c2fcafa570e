/*
 * Stores a mesh as a vertex list and an index list, and converts it to and from a flat stream of
 * triangles. Going through the stream unshares vertices: a quad's four come back as six.
 */
#include "platform/engine/ui/VertexHelper.h"

namespace engine {

void VertexHelper::Clear() {
    verts_.clear();
    indices_.clear();
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
}

void VertexHelper::AddUIVertexQuad(const UIVertex* quad) {
    // Indices count from the vertices already present: with four there, the new triangles are (4,
    // 5, 6) and (6, 7, 4).
    const int start = currentVertCount();
    for (int k = 0; k < 4; ++k) verts_.push_back(quad[k]);
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

bool VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
    if (i < 0 || i >= currentVertCount()) return false;
    v = verts_[static_cast<size_t>(i)];
    return true;
}

bool VertexHelper::SetUIVertex(const UIVertex& v, int i) {
    if (i < 0 || i >= currentVertCount()) return false;
    verts_[static_cast<size_t>(i)] = v;
    return true;
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    for (int index : indices_)
        if (index >= 0 && index < currentVertCount()) stream.push_back(verts_[static_cast<size_t>(index)]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
    Clear();
    // Integer division drops the remainder: 8 vertices give 8 / 3 * 3 = 6.
    const size_t whole = stream.size() / 3 * 3;
    for (size_t i = 0; i < whole; ++i) {
        verts_.push_back(stream[i]);
        indices_.push_back(static_cast<int>(i));
    }
}

}  // namespace engine
