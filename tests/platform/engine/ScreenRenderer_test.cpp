// Pictures of the screen: sprites from their atlas rectangles the right way up, colours and
// canvas-group alpha, the two kinds of clipping, canvas order, text glyphs, the same bytes every
// time, and PNG files that are written whole or not at all.
#include <filesystem>

#include "UiSceneSupport.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/render/Frame.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/ui/LogViewer.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/Text.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

using namespace engine;
using namespace enginetest;

namespace {

namespace fs = std::filesystem;

class ScreenRendererTest : public UiSceneTest {};

void ExpectColor(Color32 actual, Color32 expected, int tolerance = 0) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << "red";
    EXPECT_NEAR(actual.g, expected.g, tolerance) << "green";
    EXPECT_NEAR(actual.b, expected.b, tolerance) << "blue";
    EXPECT_NEAR(actual.a, expected.a, tolerance) << "alpha";
}

constexpr Color32 kBlack(0, 0, 0, 255);

TEST_F(ScreenRendererTest, SpritesShowTheirAtlasRectangleUpright) {
    const auto texture = Quadrants();
    struct Case {
        SpriteRect rect;
        Color32 expected;
    };
    const Case cases[] = {
        {{0, 0, 2, 2}, {255, 0, 0, 255}},      // bottom left
        {{2, 0, 2, 2}, {0, 255, 0, 255}},      // bottom right
        {{0, 2, 2, 2}, {0, 0, 255, 255}},      // top left
        {{2, 2, 2, 2}, {255, 255, 255, 255}},  // top right
    };
    for (const Case& c : cases) {
        auto canvas = CanvasRoot();
        ImageAt(canvas, {8, 8, 16, 16}, Color::white())->sprite = Sprite::Create("part", texture, c.rect);
        const engine::Frame frame = ScreenRenderer::Render();
        ExpectColor(ScreenPixel(frame, 16, 16), c.expected);
        ExpectColor(ScreenPixel(frame, 40, 16), kBlack);
        Object::DestroyImmediate(canvas);
    }
    // The whole texture keeps its top on top: blue above red on the left.
    auto canvas = CanvasRoot();
    ImageAt(canvas, {0, 0, 64, 48}, Color::white())->sprite = Sprite::Create("all", texture, {0, 0, 4, 4});
    const engine::Frame frame = ScreenRenderer::Render();
    ExpectColor(ScreenPixel(frame, 4, 44), {0, 0, 255, 255});
    ExpectColor(ScreenPixel(frame, 4, 3), {255, 0, 0, 255});
}

TEST_F(ScreenRendererTest, ColourTintsAndGroupsFade) {
    auto white = Texture2D::Create(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) white->SetPixel(x, y, Color::white());
    auto canvas = CanvasRoot();
    auto group = Child(canvas, {0, 0, 32, 48}, "Group");
    group->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    ImageAt(group, {0, 0, 32, 48}, Color(1, 0, 0, 1))->sprite = Sprite::Create("white", white, {0, 0, 2, 2});
    ImageAt(canvas, {32, 0, 32, 48}, Color(0, 0, 1, 0.25f));  // no sprite: its colour
    const engine::Frame frame = ScreenRenderer::Render();
    ExpectColor(ScreenPixel(frame, 10, 10), {128, 0, 0, 255}, 1);
    ExpectColor(ScreenPixel(frame, 50, 10), {0, 0, 64, 255}, 1);
}

TEST_F(ScreenRendererTest, MasksClipWhatIsBelowThem) {
    auto canvas = CanvasRoot();
    // RectMask2D: the left half of the screen.
    auto left = Child(canvas, {0, 0, 32, 48}, "Left");
    left->AddComponent<RectMask2D>();
    ImageAt(left, {0, 0, 64, 24}, Color(0, 1, 0, 1));
    // Mask: a picture transparent in its left column, over the top right quarter; its own graphic
    // hidden.
    auto shape = Texture2D::Create(2, 1);
    shape->SetPixel(0, 0, Color(1, 0, 0, 0));
    shape->SetPixel(1, 0, Color(1, 0, 0, 1));
    auto masked = ImageAt(canvas, {32, 24, 32, 24}, Color::white(), "Masked");
    masked->sprite = Sprite::Create("shape", shape, {0, 0, 2, 1});
    masked->gameObject()->AddComponent<Mask>()->showMaskGraphic = false;
    ImageAt(masked->gameObject(), {0, 24, 64, 24}, Color(1, 1, 0, 1), "Inside");

    const engine::Frame frame = ScreenRenderer::Render();
    ExpectColor(ScreenPixel(frame, 8, 8), {0, 255, 0, 255});   // inside the rectangle mask
    ExpectColor(ScreenPixel(frame, 48, 8), kBlack);            // the image's part outside it
    ExpectColor(ScreenPixel(frame, 62, 40), {255, 255, 0, 255});  // where the mask is opaque
    ExpectColor(ScreenPixel(frame, 33, 40), kBlack);              // where it is transparent
    ExpectColor(ScreenPixel(frame, 8, 40), kBlack);               // outside the mask's picture
}

TEST_F(ScreenRendererTest, HigherCanvasOrderDrawsOnTop) {
    auto top = CanvasRoot(5);
    ImageAt(top, {0, 0, 64, 48}, Color(1, 0, 0, 1));
    auto bottom = CanvasRoot(0);
    ImageAt(bottom, {0, 0, 64, 48}, Color(0, 1, 0, 1));
    ImageAt(bottom, {0, 0, 8, 8}, Color(0, 0, 1, 1))->gameObject()->SetActive(false);
    const engine::Frame frame = ScreenRenderer::Render();
    ExpectColor(ScreenPixel(frame, 2, 2), {255, 0, 0, 255});
}

// The glyphs themselves, where the layout put them: the stems of an "H" in the text's colour, its
// open counters dark; a tag's characters draw nothing; glyph edges are smooth.
TEST_F(ScreenRendererTest, TextDrawsItsGlyphsInItsColourWhereTheLayoutPutsThem) {
    auto canvas = CanvasRoot();
    auto text = Child(canvas, {0, 0, 64, 48}, "Label")->AddComponent<Text>();
    text->text = "<color=#ff0000>H</color>H";
    text->SetFontSize(30);
    text->color = Color(0, 1, 0, 1);
    const engine::Frame frame = ScreenRenderer::Render();
    const auto& verts = text->cachedTextGenerator().verts();
    ASSERT_EQ(verts.size(), 4u * 26);
    struct Glyph {
        size_t quad;
        Color32 ink;
    };
    for (const Glyph& g : {Glyph{15, {255, 0, 0, 255}}, Glyph{24, {0, 255, 0, 255}}}) {
        SCOPED_TRACE(g.quad);
        // The rectangle's corner is the screen's, so its local space is screen pixels.
        const Vector3 topLeft = verts[4 * g.quad].position, bottomRight = verts[4 * g.quad + 2].position;
        const float w = bottomRight.x - topLeft.x, h = topLeft.y - bottomRight.y;
        ASSERT_GT(w, 10);
        auto at = [&](float fx, float fy) {
            return ScreenPixel(frame, static_cast<int>(topLeft.x + fx * w), static_cast<int>(topLeft.y - fy * h));
        };
        ExpectColor(at(0.08f, 0.25f), g.ink, 40);  // the left stem
        ExpectColor(at(0.92f, 0.75f), g.ink, 40);  // the right stem
        ExpectColor(at(0.5f, 0.2f), kBlack, 40);   // the open counters
        ExpectColor(at(0.5f, 0.8f), kBlack, 40);
    }
    int partial = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 48; ++y) {
            const Color32 p = ScreenPixel(frame, x, y);
            partial += (p.g > 20 && p.g < 235) ? 1 : 0;
        }
    EXPECT_GT(partial, 0) << "antialiased edges";
    text->text = "<color=#ff0000></color>";
    const engine::Frame empty = ScreenRenderer::Render();
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 48; ++y) ASSERT_EQ(ScreenPixel(empty, x, y), kBlack) << x << "," << y;
}

TEST_F(ScreenRendererTest, CamerasDrawTheirSpritesUnderTheUi) {
    auto eye = SceneObject::Create(Camera::kMainCameraName);
    auto camera = eye->AddComponent<Camera>();
    camera->orthographic = true;  // 10 units of height over 48 pixels
    camera->clearFlags = Camera::ClearFlags::SolidColor;
    camera->backgroundColor = Color(0.5f, 0.5f, 0.5f, 1);
    eye->transform()->SetPosition({0, 0, -10});
    auto quad = SceneObject::Create("Quad");
    auto sprite = quad->AddComponent<SpriteRenderer>();
    sprite->sprite = Sprite::Create("all", Quadrants(), {0, 0, 4, 4}, {0.5f, 0.5f}, 1.0f);  // 4 x 4 units
    struct Case {
        const char* name;
        bool flipX;
        bool culled;
        Color32 upperLeft;
    };
    const Case cases[] = {
        {"as it is", false, false, {0, 0, 255, 255}},
        {"mirrored", true, false, {255, 255, 255, 255}},
        {"on a layer the camera does not show", false, true, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sprite->flipX = c.flipX;
        camera->cullingMask = c.culled ? ~(1u << quad->layer()) : ~0u;
        const engine::Frame frame = ScreenRenderer::Render();
        // The sprite spans 19.2 pixels around the centre (32, 24).
        ExpectColor(ScreenPixel(frame, 27, 29), c.upperLeft, 1);
        ExpectColor(ScreenPixel(frame, 2, 2), {128, 128, 128, 255}, 1);
    }
    sprite->flipX = false;
    camera->cullingMask = ~0u;
    ImageAt(CanvasRoot(), {0, 0, 32, 48}, Color(1, 0, 0, 1));
    const engine::Frame frame = ScreenRenderer::Render();
    ExpectColor(ScreenPixel(frame, 27, 29), {255, 0, 0, 255});    // the UI over the sprite
    ExpectColor(ScreenPixel(frame, 37, 19), {0, 255, 0, 255}, 1);  // the sprite's lower right
}

TEST_F(ScreenRendererTest, AShownLogViewerIsDrawnOverEverything) {
    ImageAt(CanvasRoot(), {0, 0, 64, 48}, Color::white());
    auto viewer = SceneObject::Create("Log")->AddComponent<LogViewer>();
    viewer->Capture("hello", "", 3);
    const engine::Frame shown = ScreenRenderer::Render();
    EXPECT_LT(ScreenPixel(shown, 62, 1).r, 255);  // the band at the bottom
    ExpectColor(ScreenPixel(shown, 62, 46), {255, 255, 255, 255});
    viewer->gameObject()->SetActive(false);
    ExpectColor(ScreenPixel(ScreenRenderer::Render(), 62, 1), {255, 255, 255, 255});
}

// Everything at once, against the committed picture; and the same bytes on a second drawing.
TEST_F(ScreenRendererTest, AScreenMatchesItsGoldenAndDrawsTheSameTwice) {
    const auto texture = Quadrants();
    auto back = CanvasRoot(0);
    ImageAt(back, {0, 0, 64, 48}, Color::white(), "Background")->sprite = Sprite::Create("all", texture, {0, 0, 4, 4});
    auto front = CanvasRoot(1);
    auto panel = Child(front, {6, 6, 40, 30}, "Panel");
    panel->AddComponent<CanvasGroup>()->SetAlpha(0.75f);
    panel->AddComponent<RectMask2D>();
    ImageAt(panel, {4, 4, 60, 20}, Color(0.2f, 0.2f, 0.2f, 1), "Band");
    auto filled = ImageAt(panel, {10, 12, 20, 20}, Color(1, 0.5f, 0, 1), "Dial");
    filled->sprite = Sprite::Create("white", texture, {2, 2, 2, 2});
    filled->type = Image::Type::Filled;
    filled->SetFillAmount(0.625f);
    auto label = Child(panel, {8, 26, 36, 8}, "Label")->AddComponent<Text>();
    label->text = "Sign in";
    label->SetFontSize(6);
    label->alignment = TextAnchor::MiddleCenter;

    const engine::Frame first = ScreenRenderer::Render();
    const engine::Frame second = ScreenRenderer::Render();
    EXPECT_EQ(first.rgba, second.rgba);
    EXPECT_EQ(EncodeFramePng(first), EncodeFramePng(second));
    EXPECT_TRUE(testsupport::MatchesGolden(first, "screen_ui"));
}

TEST(FramePngTest, SavedWholeOrNotAtAll) {
    testsupport::TempDir dir;
    engine::Frame frame = engine::Frame::Blank(3, 2);
    frame.Set(0, 0, Color32(255, 0, 0, 255));
    frame.Set(2, 1, Color32(0, 0, 255, 128));

    const std::string good = (dir / "shot.png").string();
    ASSERT_TRUE(SaveFramePng(frame, good));
    const std::string bytes = testsupport::ReadFile(good);
    const auto back = DecodeFramePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, frame.rgba);

    const std::string missing = (dir / "no-such-folder" / "shot.png").string();
    const auto refused = SaveFramePng(frame, missing);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find(missing), std::string::npos) << refused.message();
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directory(dir / "taken");
    EXPECT_FALSE(SaveFramePng(frame, (dir / "taken").string()));
    EXPECT_FALSE(SaveFramePng(engine::Frame{}, (dir / "empty.png").string()));
    // Nothing but the one good picture and the folder is left behind.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

}  // namespace
