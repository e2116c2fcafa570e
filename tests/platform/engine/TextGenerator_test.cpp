// The text generator on the font the demo ships (DejaVu Sans): quads and records per character,
// markup, wrapping at Unicode's breaks, alignment, truncation, best fit, mixed directions and
// input that is not what it should be.
#include <gtest/gtest.h>

#include <hb.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/core/Utf8.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/TextGenerator.h"

namespace {

using namespace engine;
using namespace engine::text;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<FontFace> Font() {
    static const std::shared_ptr<FontFace> font = [] {
        auto loaded = FontFace::FromFile(kFont);
        return loaded ? *loaded : nullptr;
    }();
    return font;
}

TextGenerationSettings Settings(float width, float height, TextAnchor anchor = TextAnchor::UpperLeft) {
    TextGenerationSettings s;
    s.font = Font();
    s.generationExtents = {width, height};
    s.pivot = {0, 1};  // the origin at the top-left corner: x grows right, y falls from 0
    s.textAnchor = anchor;
    s.fontSize = 20;
    s.color = Color::white();
    return s;
}

int LineOf(const TextGenerator& g, size_t charIndex) {
    int line = 0;
    for (size_t r = 0; r < g.lines().size(); ++r)
        if (static_cast<size_t>(g.lines()[r].startCharIdx) <= charIndex) line = static_cast<int>(r);
    return line;
}

float QuadWidth(const TextGenerator& g, size_t charIndex) {
    return g.verts()[4 * charIndex + 1].position.x - g.verts()[4 * charIndex].position.x;
}

std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) engine::AppendUtf8(out, c);
    return out;
}

TEST(TextGenerator, FourVerticesAndARecordPerCharacterWithAdvancesFromTheShaper) {
    ASSERT_TRUE(Font());
    TextGenerator g;
    ASSERT_TRUE(g.Populate("AVATAR fit", Settings(1000, 100)));
    ASSERT_EQ(g.characters().size(), 11u);  // ten characters and the end
    ASSERT_EQ(g.verts().size(), 44u);
    ASSERT_EQ(g.lines().size(), 1u);
    EXPECT_EQ(g.lines()[0].startCharIdx, 0);
    EXPECT_EQ(g.lines()[0].topY, 0);

    // HarfBuzz alone, on the same text and font: the same advances (kerning included).
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, "AVATAR fit", -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(Font()->shaper(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    float pen = 0;
    const float scale = 20.0f / static_cast<float>(Font()->unitsPerEm());
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_NEAR(g.characters()[i].cursorPos.x, pen, 1e-3) << i;
        pen += static_cast<float>(pos[i].x_advance) * scale;
    }
    hb_buffer_destroy(buffer);
    EXPECT_NEAR(g.characters()[10].cursorPos.x, pen, 1e-3);
    EXPECT_NEAR(g.extents().x, pen, 1e-3);
    EXPECT_NEAR(g.GetPreferredWidth("AVATAR fit", Settings(10, 100)), pen, 1e-3);
    // The space draws nothing; letters have boxes.
    EXPECT_EQ(QuadWidth(g, 6), 0);
    EXPECT_GT(QuadWidth(g, 0), 5);
    EXPECT_EQ(g.glyphs().size(), 9u);
}

TEST(TextGenerator, MarkupCharactersAreEmptyQuadsAndTagsStyleTheirText) {
    TextGenerator g;
    const std::string text = "a<color=#ff000080><size=40>B</size></color><quad size=24 width=1.5>c";
    ASSERT_TRUE(g.Populate(text, Settings(1000, 100)));
    ASSERT_EQ(g.characters().size(), text.size() + 1);
    const size_t b = text.find('B'), quad = text.find("<quad"), c = text.size() - 1;
    for (size_t i = 1; i < b; ++i) EXPECT_EQ(QuadWidth(g, i), 0) << i;
    EXPECT_EQ(g.verts()[4 * b].color, (Color32{255, 0, 0, 128}));
    EXPECT_EQ(g.verts()[4 * c].color, (Color32{255, 255, 255, 255}));
    // The <size=40> B is about twice as tall as the a at 20.
    const float heightA = g.verts()[0].position.y - g.verts()[3].position.y;
    const float heightB = g.verts()[4 * b].position.y - g.verts()[4 * b + 3].position.y;
    EXPECT_GT(heightB, 1.6f * heightA);
    // The placeholder: 24 high and 36 wide at the quad tag's "<", the rest of the tag empty.
    EXPECT_NEAR(QuadWidth(g, quad), 36, 1e-3);
    EXPECT_NEAR(g.verts()[4 * quad].position.y - g.verts()[4 * quad + 3].position.y, 24, 1e-3);
    EXPECT_EQ(g.characters()[quad].charWidth, 36);
    for (size_t i = quad + 1; i < c; ++i) EXPECT_EQ(QuadWidth(g, i), 0);
    EXPECT_NEAR(g.characters()[c].cursorPos.x, g.characters()[quad].cursorPos.x + 36, 1e-3);
    // Tag characters sit at the cursor of the next visible character.
    EXPECT_EQ(g.characters()[1].cursorPos.x, g.characters()[b].cursorPos.x);
}

TEST(TextGenerator, MarkupThatIsNotWellFormedShowsAsText) {
    const char* texts[] = {"<b>open", "x</b>", "<b><i>x</b></i>", "<color=#12>x</color>", "<size=-3>x", "<quad>", "<b",
                           "<<b>>", "<size=1e40>x"};
    TextGenerator g;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(g.Populate(text, Settings(1000, 100)));
        ASSERT_EQ(g.characters().size(), std::string(text).size() + 1);
    }
    // An unclosed tag applies to the end; a stray closing tag is shown.
    ASSERT_TRUE(g.Populate("<b>open", Settings(1000, 100)));
    EXPECT_EQ(QuadWidth(g, 0), 0);
    ASSERT_TRUE(g.Populate("x</b>", Settings(1000, 100)));
    EXPECT_GT(QuadWidth(g, 2), 0);  // the "b" of the stray tag is drawn
    // Without rich text, tags are plain text.
    TextGenerationSettings plain = Settings(1000, 100);
    plain.richText = false;
    ASSERT_TRUE(g.Populate("<b>x</b>", plain));
    EXPECT_GT(QuadWidth(g, 1), 0);
}

TEST(TextGenerator, WrapsAtAllowedBreaksAndCutsLongWordsBetweenClustersOnly) {
    TextGenerator g;
    const float word = g.GetPreferredWidth("aaa bbb", Settings(1000, 100));
    ASSERT_TRUE(g.Populate("aaa bbb ccc\nddd", Settings(word + 1, 1000)));
    ASSERT_EQ(g.lines().size(), 3u);
    EXPECT_EQ(g.lines()[1].startCharIdx, 8);   // "ccc" after the space
    EXPECT_EQ(g.lines()[2].startCharIdx, 12);  // after the newline
    for (size_t r = 1; r < g.lines().size(); ++r) EXPECT_LT(g.lines()[r].topY, g.lines()[r - 1].topY);
    EXPECT_EQ(g.characters()[8].cursorPos.x, 0);
    // A word wider than the line: cut, but never inside "e" with its two combining accents.
    const std::string accented = "e\xCC\x81\xCC\xA3";
    std::string longWord;
    for (int i = 0; i < 12; ++i) longWord += accented;
    ASSERT_TRUE(g.Populate(longWord, Settings(30, 1000)));
    EXPECT_GT(g.lines().size(), 2u);
    for (const UILineInfo& line : g.lines()) EXPECT_EQ(line.startCharIdx % 3, 0) << line.startCharIdx;
}

TEST(TextGenerator, EveryFullyQualifiedEmojiSequenceStaysOnOneLine) {
    std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
    ASSERT_TRUE(in);
    TextGenerator g;
    int sequences = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t semicolon = line.find(';');
        if (line.empty() || line[0] == '#' || semicolon == std::string::npos) continue;
        if (line.find("; fully-qualified", semicolon) == std::string::npos) continue;
        std::u32string sequence;
        std::istringstream points(line.substr(0, semicolon));
        for (std::string hex; points >> hex;) sequence.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        // Between two letters, in a line narrower than any glyph: every break that is allowed is taken.
        const std::u32string text = U"x" + sequence + U"y";
        ASSERT_TRUE(g.Populate(Utf8(text), Settings(1, 100000)));
        const int first = LineOf(g, 1);
        ASSERT_EQ(LineOf(g, sequence.size()), first) << line;
        ++sequences;
    }
    EXPECT_GT(sequences, 3000);
}

TEST(TextGenerator, AlignsLinesAndTheBlockInTheRectangle) {
    TextGenerator g;
    const float width = g.GetPreferredWidth("abc", Settings(1000, 100));
    struct Case {
        TextAnchor anchor;
        float x;  // of the first character
    } cases[] = {
        {TextAnchor::UpperLeft, 0},
        {TextAnchor::MiddleCenter, (200 - width) / 2},
        {TextAnchor::LowerRight, 200 - width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        ASSERT_TRUE(g.Populate("abc", Settings(200, 100, c.anchor)));
        EXPECT_NEAR(g.characters()[0].cursorPos.x, c.x, 1e-3);
        const float top = g.lines()[0].topY, bottom = top - static_cast<float>(g.lines()[0].height);
        if (c.anchor == TextAnchor::UpperLeft) {
            EXPECT_EQ(top, 0);
        } else if (c.anchor == TextAnchor::MiddleCenter) {
            EXPECT_NEAR(top + bottom, -100, 1.5);
        } else {
            EXPECT_NEAR(bottom, -100, 1.0);
        }
    }
}

TEST(TextGenerator, TruncatesLinesBelowTheRectangleAndBestFitPicksTheLargestSizeThatFits) {
    TextGenerator g;
    ASSERT_TRUE(g.Populate("one\ntwo\nthree", Settings(1000, 1000)));
    const float lineHeight = static_cast<float>(g.lines()[0].height);
    ASSERT_TRUE(g.Populate("one\ntwo\nthree", Settings(1000, 2 * lineHeight + 1)));
    EXPECT_EQ(g.lines().size(), 2u);
    EXPECT_EQ(g.characters().size(), 9u);  // "one\ntwo\n" and the end
    TextGenerationSettings overflow = Settings(1000, 2 * lineHeight + 1);
    overflow.verticalOverflow = VerticalWrapMode::Overflow;
    ASSERT_TRUE(g.Populate("one\ntwo\nthree", overflow));
    EXPECT_EQ(g.lines().size(), 3u);

    TextGenerationSettings fit = Settings(300, 60);
    fit.resizeTextForBestFit = true;
    fit.resizeTextMinSize = 8;
    fit.resizeTextMaxSize = 200;
    const std::string text = "a text that has to fit";
    ASSERT_TRUE(g.Populate(text, fit));
    const int used = g.fontSizeUsedForBestFit();
    EXPECT_GT(used, 8);
    EXPECT_LT(used, 200);
    for (const int size : {used, used + 1}) {
        TextGenerationSettings at = Settings(300, 60);
        at.fontSize = size;
        TextGenerator probe;
        ASSERT_TRUE(probe.Populate(text, at));
        EXPECT_EQ(probe.characters().size() == text.size() + 1, size == used) << size;
    }
}

TEST(TextGenerator, RightToLeftRunsInsideALatinLineComeOutInVisualOrder) {
    TextGenerator g;
    // "ab " + Hebrew shalom (4 letters) + " cd"
    const std::string text = "ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D cd";
    ASSERT_TRUE(g.Populate(text, Settings(1000, 100)));
    ASSERT_EQ(g.characters().size(), 11u);
    const auto x = [&](size_t i) { return g.characters()[i].cursorPos.x; };
    EXPECT_LT(x(0), x(1));
    EXPECT_LT(x(1), x(3));
    // The Hebrew letters run right to left: the first one written is the rightmost of them.
    EXPECT_GT(x(3), x(4));
    EXPECT_GT(x(4), x(5));
    EXPECT_GT(x(5), x(6));
    EXPECT_LT(x(3), x(8));  // and the Latin after them stays after them
}

TEST(TextGenerator, BadTextAndBadFontsAreHandled) {
    TextGenerator g;
    // Invalid UTF-8 and an encoded surrogate: one replacement character per bad byte.
    ASSERT_TRUE(g.Populate("a\xFF\xC0" "b\xED\xA0\x80", Settings(1000, 100)));
    EXPECT_EQ(g.characters().size(), 8u);
    // Zero-width and combining characters at line ends, in a narrow line.
    ASSERT_TRUE(g.Populate("ab\xE2\x80\x8B cd\xCC\x81 e\xE2\x80\x8D", Settings(15, 1000)));
    EXPECT_GE(g.lines().size(), 2u);
    // A glyph the font lacks still takes its place.
    ASSERT_TRUE(g.Populate("\xF0\x9F\x98\x80", Settings(1000, 100)));
    EXPECT_GT(g.characters()[0].charWidth, 0);
    // 100,000 characters lay out.
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "word ";
    ASSERT_TRUE(g.Populate(big, Settings(400, 1e9f)));
    EXPECT_EQ(g.characters().size(), big.size() + 1);
    EXPECT_GT(g.lines().size(), 1000u);
    // Without a font nothing is laid out.
    TextGenerationSettings none = Settings(100, 100);
    none.font = nullptr;
    EXPECT_FALSE(g.Populate("x", none));
    EXPECT_TRUE(g.verts().empty());

    EXPECT_EQ(FontFace::FromBytes({}).error().message, "the font file is empty");
    EXPECT_EQ(FontFace::FromBytes(std::vector<uint8_t>(100, 7)).error().message.rfind("not a font", 0), 0u);
    EXPECT_FALSE(FontFace::FromFile("/nonexistent/font.ttf"));
}

}  // namespace
