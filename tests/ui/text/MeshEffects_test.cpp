// Letter spacing with the alignment kept, the gradient, and the quadrilateral of four children.
#include "ui/text/MeshEffects.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/UiSceneSupport.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/VertexHelper.h"

using namespace engine;
using namespace ui;

namespace {

// Builds the meshes of texts, images and shapes into a VertexHelper and checks positions, colours
// and indices; the gradient and the shape are also rendered and sampled by pixel. Spacing and
// gradient are components beside a graphic and take part in its BuildMesh, so disabling one yields
// the plain mesh to compare with. The shape is a graphic itself and takes its corners from its
// child objects. TextSpacing::effective is a static switch, so the case that clears it must set it
// back.
class MeshEffectsTest : public enginetest::UiSceneTest {};

std::vector<float> GlyphLefts(const VertexHelper& vh) {
    // Expects four vertices per glyph and takes x from the first of each four: 12 vertices give
    // the values at 0, 4 and 8. An incomplete last group is skipped.
    std::vector<float> out;
    for (size_t q = 0; q + 4 <= vh.vertices().size(); q += 4) out.push_back(vh.vertices()[q].position.x);
    return out;
}

TEST_F(MeshEffectsTest, SpacingKeepsTheAlignment) {
    auto go = Child(CanvasRoot(), {0, 0, 64, 48}, "Label");
    auto text = go->AddComponent<Text>();
    text->text = "abc";
    text->SetFontSize(10);
    auto spacing = go->AddComponent<TextSpacing>();
    spacing->_textSpacing = 2;
    // Spacing 2 between three glyphs widens the line by 4. Left alignment keeps the first glyph in
    // place, centring shifts all of them back by half of that, 2, and right alignment by the full
    // 4, so the last one stays.
    const struct {
        TextAnchor alignment;
        std::vector<float> moved;
    } cases[] = {{TextAnchor::UpperLeft, {0, 2, 4}}, {TextAnchor::MiddleCenter, {-2, 0, 2}}, {TextAnchor::LowerRight, {-4, -2, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        text->alignment = c.alignment;
        VertexHelper plain, spaced;
        spacing->SetEnabled(false);
        text->BuildMesh(plain);
        spacing->SetEnabled(true);
        text->BuildMesh(spaced);
        const auto before = GlyphLefts(plain), after = GlyphLefts(spaced);
        ASSERT_EQ(after.size(), 3u);
        for (size_t g = 0; g < 3; ++g) EXPECT_NEAR(after[g] - before[g], c.moved[g], 1e-4);
        // Every corner of a glyph moves with it.
        EXPECT_NEAR(spaced.vertices()[6].position.x - plain.vertices()[6].position.x, c.moved[1], 1e-4);
    }
    // The loop leaves the component enabled, so only the static switch can take the spacing away
    // here.
    TextSpacing::effective = false;
    VertexHelper off, plain;
    text->BuildMesh(off);
    spacing->SetEnabled(false);
    text->BuildMesh(plain);
    TextSpacing::effective = true;
    EXPECT_EQ(GlyphLefts(off), GlyphLefts(plain));
}

TEST_F(MeshEffectsTest, AGradientRunsFromLeftToRight) {
    auto image = ImageAt(CanvasRoot(), {0, 0, 100, 10}, Color::white());
    auto gradient = image->gameObject()->AddComponent<HorizontalGradient>();
    VertexHelper vh;
    image->BuildMesh(vh);
    ASSERT_EQ(vh.currentVertCount(), 6);  // the quad as a stream of two triangles
    for (const UIVertex& v : vh.vertices()) {
        // The quad has corners only at x = 0 and x = 100, so each vertex is either white or black;
        // the shades between come from interpolation when drawn.
        const uint8_t expected = v.position.x == 0 ? 255 : 0;
        EXPECT_EQ(v.color, Color32(expected, expected, expected, 255)) << v.position.x;
    }
    // Drawn: a text in white, grey in its middle.
    auto label = Child(CanvasRoot(), {0, 0, 64, 48}, "Label");
    auto text = label->AddComponent<Text>();
    // Full blocks leave no holes inside the glyphs, so the sampled pixels show the gradient and
    // not the background.
    text->text = "\u2588\u2588\u2588\u2588";
    text->SetFontSize(16);
    text->color = Color::white();
    label->AddComponent<HorizontalGradient>();
    image->gameObject()->SetActive(false);
    // The helper still holds the image's quad. The bounds below are those of the text only because
    // BuildMesh replaces the earlier content.
    text->BuildMesh(vh);
    float minX = 1e9f, maxX = -1e9f;
    for (const UIVertex& v : vh.vertices()) minX = std::min(minX, v.position.x), maxX = std::max(maxX, v.position.x);
    const engine::Frame frame = ScreenRenderer::Render();
    // Sampled slightly inside the edges, where the gradient is near its end colours but not at
    // them, hence the loose limits.
    const Color32 left = ScreenPixel(frame, static_cast<int>(minX) + 1, 40);
    const Color32 middle = ScreenPixel(frame, static_cast<int>((minX + maxX) / 2), 40);
    const Color32 right = ScreenPixel(frame, static_cast<int>(maxX) - 2, 40);
    EXPECT_GT(left.r, 220);
    EXPECT_NEAR(middle.r, 128, 24);
    EXPECT_LT(right.r, 40);
}

TEST_F(MeshEffectsTest, ATriangleFillsTheQuadrilateralOfItsChildren) {
    auto go = Child(CanvasRoot(), {0, 0, 64, 48}, "Shape");
    auto shape = go->AddComponent<Triangle>();
    shape->color = Color(0, 0, 1, 1);
    VertexHelper vh;
    shape->BuildMesh(vh);
    // Without children there are no corners, and the mesh stays empty.
    EXPECT_EQ(vh.currentVertCount(), 0);
    const Vector3 corners[] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
    for (const Vector3& p : corners) {
        auto child = SceneObject::Create("Corner");
        // Parented before it is placed, so the position is local to the shape, the space in which
        // the vertices are compared below.
        child->transform()->SetParent(go->transform(), false);
        child->transform()->SetLocalPosition(p);
    }
    shape->BuildMesh(vh);
    ASSERT_EQ(vh.currentVertCount(), 4);
    // Vertices follow the order of the children, and both triangles share the edge between the
    // third and the fourth. Reordering the children changes the shape.
    EXPECT_EQ(vh.indices(), (std::vector<int>{0, 2, 3, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vh.vertices()[static_cast<size_t>(i)].position, corners[i]);
    const engine::Frame frame = ScreenRenderer::Render();
    EXPECT_EQ(ScreenPixel(frame, 5, 5), Color32(0, 0, 255, 255));
    // This point lies within the 64 x 48 rect but beyond the corners, so the children and not the
    // rect set the extent.
    EXPECT_EQ(ScreenPixel(frame, 20, 20), Color32(0, 0, 0, 255));
}

}  // namespace
