// Text that must still show when its inputs are bad: fonts that are empty or not fonts, glyphs
// the font lacks, a very long string, and a glyph atlas that fills up in the middle of a layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiSceneSupport.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/core/Utf8.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/ui/Text.h"
#include "support/LogCapture.h"

using namespace engine;

namespace {

class TextFaultsTest : public enginetest::UiSceneTest {};

bool Draws(const engine::Frame& frame) {
    for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4)
        if (frame.rgba[i] > 100) return true;
    return false;
}

TEST_F(TextFaultsTest, ABadFontFallsBackToTheDefaultAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* said;
    };
    const Case cases[] = {{"empty", {}, "the font file is empty"}, {"not a font", std::vector<uint8_t>(64, 'x'), "not a font"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log(testsupport::LogSource::Console);
        auto text = Child(CanvasRoot(), {0, 0, 64, 48}, "Label")->AddComponent<Text>();
        text->font = Font::Create(c.name, c.bytes);
        text->text = "Hi";
        text->SetFontSize(20);
        text->color = Color::white();
        EXPECT_EQ(text->fontFace(), text::DefaultFontFace());
        EXPECT_TRUE(Draws(ScreenRenderer::Render()));
        EXPECT_TRUE(Draws(ScreenRenderer::Render()));
        EXPECT_EQ(log.Count(testsupport::LogCapture::kWarning, c.said), 1u);
        text->gameObject()->SetActive(false);
    }
}

TEST_F(TextFaultsTest, AGlyphTheFontLacksShowsItsMissingGlyphBox) {
    auto text = Child(CanvasRoot(), {0, 0, 64, 48}, "Label")->AddComponent<Text>();
    text->text = "\U000F0000";  // a private-use character no font of the system draws
    text->SetFontSize(30);
    text->color = Color::white();
    EXPECT_EQ(text->cachedTextGenerator().characters().size(), 2u);
    EXPECT_TRUE(Draws(ScreenRenderer::Render()));
}

TEST_F(TextFaultsTest, AHundredThousandCharactersAreLaidOutOnce) {
    auto text = Child(CanvasRoot(), {0, 0, 64, 48}, "Label")->AddComponent<Text>();
    std::string longText;
    while (longText.size() < 100000) longText += "word \u05e9\u05dc\u05d5\u05dd <b>x</b>\u0301\u200b ";
    text->text = longText;
    text->verticalOverflow = VerticalWrapMode::Overflow;
    const text::TextGenerator& layout = text->cachedTextGenerator();
    size_t codePoints = 0;
    for (size_t i = 0; i < longText.size(); ++codePoints) NextCodePoint(longText, i);
    EXPECT_EQ(layout.characters().size(), codePoints + 1);
    EXPECT_GT(layout.lines().size(), 1000u);
    // Unchanged, it is the same layout: not laid out again.
    const auto* first = layout.verts().data();
    EXPECT_EQ(text->cachedTextGenerator().verts().data(), first);
}

// Large glyphs of many sizes fill the atlas while one text is laid out: the layout is made again
// on the cleared atlas, so every character points at its own picture.
TEST_F(TextFaultsTest, AnAtlasThatFillsUpDuringALayoutStillGivesEveryCharacterItsPicture) {
    std::string text;
    for (int size = 100; size < 300; size += 4) text += "<size=" + std::to_string(size) + ">ABCDEFGHKMNW</size>";
    auto face = text::FontFace::FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(face);
    text::TextGenerationSettings settings;
    settings.font = *face;
    settings.generationExtents = {100000, 100000};
    settings.horizontalOverflow = HorizontalWrapMode::Overflow;
    text::TextGenerator generator;
    ASSERT_TRUE(generator.Populate(text, settings));
    const text::GlyphAtlas& atlas = (*face)->atlas();
    EXPECT_GT(atlas.generation(), 1u) << "the atlas was cleared";
    EXPECT_EQ(generator.atlasGeneration(), atlas.generation());
    // The first character points at the cell the atlas holds for its picture now: laid out
    // alone, it finds the same one.
    const Vector2 first = generator.verts()[4 * 10].uv0;  // the A after "<size=100>"
    text::TextGenerator alone;
    ASSERT_TRUE(alone.Populate("<size=100>A", settings));
    EXPECT_EQ(alone.verts()[4 * 10].uv0, first);
    EXPECT_EQ(alone.atlasGeneration(), generator.atlasGeneration());
}

}  // namespace
