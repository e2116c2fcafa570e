#pragma once
// A graphic's mesh while it is built: vertices (position in the rectangle's space, colour,
// texture coordinate) and triangles as index triples. A graphic fills it (Graphic::BuildMesh),
// then the mesh modifiers on its object change it in their order (MeshModifier.h).
//
// Quads are four vertices, top-left, top-right, bottom-right, bottom-left, as two triangles
// (0, 1, 2) and (2, 3, 0). The triangle stream is the mesh flattened to three vertices per
// triangle: six per quad, in the order 0, 1, 2, 2, 3, 0. Main thread.
#include <vector>

#include "platform/engine/text/TextGenerator.h"

namespace engine {

using UIVertex = text::UIVertex;

class VertexHelper {
public:
    void Clear();
    int currentVertCount() const { return static_cast<int>(verts_.size()); }
    int currentIndexCount() const { return static_cast<int>(indices_.size()); }

    void AddVert(const UIVertex& v) { verts_.push_back(v); }
    void AddTriangle(int a, int b, int c);
    // Four vertices in quad order and their two triangles.
    void AddUIVertexQuad(const UIVertex* quad);
    // Vertex i; false (nothing read or written) past the end.
    bool PopulateUIVertex(UIVertex& v, int i) const;
    bool SetUIVertex(const UIVertex& v, int i);

    // The triangles as a stream of vertices, three each.
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;
    // Replaces the mesh with a stream of triangles, three vertices each (a partial last triangle
    // is dropped).
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);

    const std::vector<UIVertex>& vertices() const { return verts_; }
    const std::vector<int>& indices() const { return indices_; }

private:
    std::vector<UIVertex> verts_;
    std::vector<int> indices_;
};

}  // namespace engine
