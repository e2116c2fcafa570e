/*
 * Shifts glyphs, tints vertices and draws a four-cornered shape through the engine's VertexHelper.
 * The two modifiers work on a mesh that is already built: they copy it as a triangle stream into a
 * pooled list, compute from that copy, write the result back and release the list. Triangle builds
 * its mesh from nothing instead.
 */
#include "ui/text/MeshEffects.h"

#include <algorithm>
#include <vector>

#include "base/ListPool.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/VertexHelper.h"

namespace ui {

using engine::TextAnchor;
using engine::text::UIVertex;

namespace {

// The glyph that stays in place, by the text's alignment.
float AnchorGlyph(TextAnchor alignment, int glyphs) {
    // With 4 glyphs, centred text gets 1.5, so the glyphs move by -1.5, -0.5, 0.5 and 1.5 spacings
    // and the middle stays put.
    switch (alignment) {
        case TextAnchor::UpperCenter:
        case TextAnchor::MiddleCenter:
        case TextAnchor::LowerCenter:
            return static_cast<float>(glyphs - 1) * 0.5f;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight:
            return static_cast<float>(glyphs - 1);
        default:
            return 0;
    }
}

// The bytes are promoted to int, so a falling channel works too: from 200 to 100 at t 0.25 gives
// 175.
uint8_t Mix(uint8_t from, uint8_t to, float t) {
    return static_cast<uint8_t>(std::clamp(std::lround(from + (to - from) * t), 0L, 255L));
}

}  // namespace

void TextSpacing::ModifyMesh(engine::VertexHelper& vh) {
    if (!_text) _text = GetComponent<engine::Text>();
    if (!_text || !isActiveAndEnabled()) return;
    // The early returns all come before the list is taken from the pool, so none of them can leave
    // it unreleased.
    if (vh.currentVertCount() == 0 || !effective) return;
    const auto stream = ListPool<UIVertex>::Get();
    vh.GetUIVertexStream(*stream);
    const int glyphs = vh.currentIndexCount() / 6;
    const float anchor = AnchorGlyph(_text->alignment, glyphs);
    for (size_t d = 0; d < stream->size(); ++d) {
        const int g = static_cast<int>(d / 6);
        UIVertex v = (*stream)[d];
        v.position.x += (static_cast<float>(g) - anchor) * _textSpacing;
        // A quad's stream is its corners 0, 1, 2, 2, 3, 0: places 3 and 5 repeat corners.
        const size_t place = d % 6;
        // Relies on each glyph owning four vertices in a row: glyph 2 writes 8 to 11. Places 0 to
        // 2 are its first three corners and place 4 is the fourth, so each corner is written once.
        if (place <= 2) vh.SetUIVertex(v, 4 * g + static_cast<int>(place));
        if (place == 4) vh.SetUIVertex(v, 4 * g + 3);
    }
    ListPool<UIVertex>::Release(stream);
}

void HorizontalGradient::ModifyMesh(engine::VertexHelper& vh) {
    if (!isActiveAndEnabled()) return;
    const auto stream = ListPool<UIVertex>::Get();
    vh.GetUIVertexStream(*stream);
    if (!stream->empty()) {
        float minX = stream->front().position.x, maxX = minX;
        // The full range has to be known before the first vertex can be coloured, hence two
        // passes.
        for (const UIVertex& v : *stream) minX = std::min(minX, v.position.x), maxX = std::max(maxX, v.position.x);
        const float width = maxX - minX;
        const engine::Color32 left = engine::Color32::From(leftColor), right = engine::Color32::From(rightColor);
        for (UIVertex& v : *stream) {
            const float t = width > 0 ? (v.position.x - minX) / width : 0;
            v.color = {Mix(left.r, right.r, t), Mix(left.g, right.g, t), Mix(left.b, right.b, t), Mix(left.a, right.a, t)};
        }
        vh.AddUIVertexTriangleStream(*stream);
    }
    ListPool<UIVertex>::Release(stream);
}

Triangle::Triangle() = default;

void Triangle::OnPopulateMesh(engine::VertexHelper& vh) {
    // Clearing before the child check keeps an old shape from staying when a corner is removed.
    vh.Clear();
    const auto own = transform();
    if (!own || own->childCount() < 4) return;
    const engine::Color32 c = engine::Color32::From(color);
    for (int i = 0; i < 4; ++i) {
        const auto child = own->GetChild(i);
        // A missing child counts as a corner at the origin.
        const engine::Vector3 p = child ? child->localPosition() : engine::Vector3{};
        vh.AddVert({{p.x, p.y, 0}, c, {0, 0}});
    }
    // Both triangles share the edge from corner 2 to corner 3, so corners 0 and 1 belong on
    // opposite sides of it; on the same side the triangles overlap.
    vh.AddTriangle(0, 2, 3);
    vh.AddTriangle(1, 2, 3);
}

}  // namespace ui
