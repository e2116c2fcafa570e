#pragma once
// The text generator: lays a string out in a rectangle and gives what a text component draws
// and what the components above it measure.
//
// For each character of the text, in the text's order, it gives four vertices (top-left,
// top-right, bottom-right, bottom-left), a character record (the cursor: the left edge of the
// character's advance and the top of its line; and the advance) and, per line, a line record
// (first character, height, top, leading). Markup characters are empty quads at the cursor; a
// quad tag's "<" holds the placeholder box. One more quad and character record follow the last
// character: the end of the text, never drawn. The vertices' texture coordinates point into the
// font's glyph atlas (GlyphAtlas.h), which holds each character's picture; markup, spaces and
// placeholders point at its empty texel (0, 0). When lines are dropped (vertical truncation),
// their characters get no vertices or records.
//
// Positions are in the rectangle's space: x to the right and y up, from the rectangle's pivot.
// A character is one code point; malformed UTF-8 gives U+FFFD for each bad byte.
//
// Line breaking follows Unicode's rules (TextBreaks.h); a word wider than its line is cut
// between grapheme clusters only. Each paragraph's mixed-direction runs are put in visual order
// per line, and shaped with the font's own rules. Best fit picks the largest size between the
// minimum and maximum at which the text fits. The generator's buffers are reused from one layout
// to the next, so a warm generator allocates nothing for a text no longer than before.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/text/TextStyle.h"

namespace engine::text {

class FontFace;

struct TextGenerationSettings {
    std::shared_ptr<FontFace> font;
    Vector2 generationExtents{100, 100};  // the rectangle's size
    Vector2 pivot{0.5f, 0.5f};            // the origin's place in it, 0..1 from the bottom-left
    TextAnchor textAnchor = TextAnchor::UpperLeft;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1;
    bool richText = true;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    Color color = Color::white();
};

struct UIVertex {
    Vector3 position;
    Color32 color;
    Vector2 uv0;
};

struct UICharInfo {
    Vector2 cursorPos;
    float charWidth = 0;
};

struct UILineInfo {
    int startCharIdx = 0;
    int height = 0;
    float topY = 0;
    float leading = 0;
};

// A glyph to draw: the renderer shows these; the vertices above give each character's box.
struct PlacedGlyph {
    uint32_t glyph = 0;
    uint32_t charIndex = 0;
    Vector2 origin;  // the pen on the baseline
    float size = 0;
    bool bold = false;
    bool italic = false;
    Color32 color;
};

class TextGenerator {
public:
    TextGenerator();
    ~TextGenerator();
    TextGenerator(const TextGenerator&) = delete;
    TextGenerator& operator=(const TextGenerator&) = delete;

    // False (and nothing laid out) without a font.
    bool Populate(std::string_view text, const TextGenerationSettings& settings);

    const std::vector<UIVertex>& verts() const { return verts_; }
    const std::vector<UICharInfo>& characters() const { return chars_; }
    const std::vector<UILineInfo>& lines() const { return lines_; }
    const std::vector<PlacedGlyph>& glyphs() const { return glyphs_; }
    int fontSizeUsedForBestFit() const { return fontSizeUsed_; }
    // The generation of the font's glyph atlas the vertices' texture coordinates point into
    // (GlyphAtlas.h): a layout from an older generation is stale.
    uint64_t atlasGeneration() const { return atlasGeneration_; }
    // The laid-out text's size: the widest line and the height of all lines.
    Vector2 extents() const { return extents_; }

    // The width the text takes without wrapping, and its height when wrapped in the settings'
    // width.
    float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
    float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

private:
    bool PopulateOnce(std::string_view text, const TextGenerationSettings& settings);

    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<UIVertex> verts_;
    std::vector<UICharInfo> chars_;
    std::vector<UILineInfo> lines_;
    std::vector<PlacedGlyph> glyphs_;
    int fontSizeUsed_ = 0;
    uint64_t atlasGeneration_ = 0;
    Vector2 extents_;
};

}  // namespace engine::text
