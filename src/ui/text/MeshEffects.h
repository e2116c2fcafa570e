#pragma once
// Small effects on how UI graphics are drawn: two mesh modifiers over a graphic's vertices, and a
// graphic made of its children's positions.
//
//   TextSpacing          moves each glyph of the text on its object by (g - c) * _textSpacing
//                        along x, g the glyph's number and c the anchor the alignment keeps in
//                        place: 0 for left, (n - 1) / 2 for centred, n - 1 for right alignments
//                        (glyphs of all lines counted together); `effective` turns it off for all
//   HorizontalGradient   colours every vertex from leftColor at the leftmost x to rightColor at
//                        the rightmost; over a mesh with no width, all leftColor
//   Triangle             a filled quadrilateral whose corners are its first four children's local
//                        positions, triangles (0, 2, 3) and (1, 2, 3), in its colour, made again
//                        whenever it is drawn; with fewer than four children, nothing
// Main thread.
#include <memory>

#include "platform/engine/core/Color.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/MeshModifier.h"

namespace engine {
class Text;
}

namespace ui {

class TextSpacing : public engine::Behaviour, public engine::MeshModifier {
public:
    static inline bool effective = true;

    float _textSpacing = 1;
    std::shared_ptr<engine::Text> _text;

    void ModifyMesh(engine::VertexHelper& vh) override;
};

class HorizontalGradient : public engine::Behaviour, public engine::MeshModifier {
public:
    engine::Color leftColor = engine::Color::white();
    engine::Color rightColor{0, 0, 0, 1};

    void ModifyMesh(engine::VertexHelper& vh) override;
};

class Triangle : public engine::Graphic {
public:
    Triangle();
    bool drawsMesh() const override { return true; }

protected:
    void OnPopulateMesh(engine::VertexHelper& vh) override;
};

}  // namespace ui
