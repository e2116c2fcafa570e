// Layout, in the order Populate runs it:
//   1. decode the text and read its markup (TextMarkup);
//   2. the visible text: every character that is not inside a tag, a quad's "<" standing for its
//      placeholder; its line breaks, grapheme clusters and bidirectional levels;
//   3. shape each run of one direction in font units (independent of the size, so best fit
//      shapes once), and give each character the advance of its cluster;
//   4. break lines at the given size (greedy, at the last allowed break; a word wider than the
//      line is cut between clusters), measure them, drop those below the rectangle;
//   5. place each line's characters in visual order and write the vertices, the records and the
//      glyphs; markup characters sit at the cursor of the next visible character.
#include "platform/engine/text/TextGenerator.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/core/Utf8.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/GlyphAtlas.h"
#include "platform/engine/text/TextBreaks.h"
#include "platform/engine/text/TextMarkup.h"

namespace engine::text {

namespace {

constexpr char32_t kObjectReplacement = 0xFFFC;
constexpr float kBoldExtraAdvance = 0.04f;  // of the size: synthetic bold is a little wider
constexpr float kQuadAscent = 0.8f;         // a placeholder box sits on the baseline like a capital

// CR and LF are separate entries here. Each draws nothing and is left out of a line's measured
// width.
bool IsLineSeparator(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }
// The no-break space U+00A0 is not in this list, so it keeps its width at a line's end and can
// trigger a wrap like a letter.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000 || IsLineSeparator(c); }
// Characters that draw nothing and take no room.
bool IsInvisible(char32_t c) { return c < 0x20 || IsLineSeparator(c); }

// One glyph as the shaper returned it. The values do not depend on the text size, and placing
// multiplies them by size / unitsPerEm.
struct ShapedGlyph {
    uint32_t glyph;
    uint32_t owner;  // the visible character whose cluster it draws
    float xOffset, yOffset, xAdvance;  // font units
};

// A half-open range of visible characters. One line's endVisible is the next line's firstVisible,
// so trailing spaces and the line separator belong to the line they end.
struct Line {
    uint32_t firstVisible = 0, endVisible = 0;
    float width = 0;  // without trailing spaces
    float ascent = 0, descent = 0, gap = 0;
};

}  // namespace

// Buffers kept between calls so that later layouts reuse their memory. Their contents mean nothing
// from one PopulateOnce to the next: each step refills what the steps after it read.
struct TextGenerator::Work {
    Work() : buffer(hb_buffer_create()), bidi(ubidi_open()) {}
    ~Work() {
        hb_buffer_destroy(buffer);
        ubidi_close(bidi);
    }

    std::u32string codePoints;
    ParsedMarkup markup;
    std::u32string visible;
    // Strictly increasing, since visible characters are collected in text order; lineCharStart
    // relies on this.
    std::vector<uint32_t> charOf;          // visible index -> character index
    std::vector<BreakKind> breaks;
    std::vector<bool> clusterStarts;
    std::vector<UBiDiLevel> levels;
    std::vector<UChar> utf16;
    std::vector<float> advanceUnits;       // per visible character, font units (quads: 0)
    // The glyphs of visible character v are shaped[glyphStart[v]] up to, but not including,
    // shaped[glyphStart[v + 1]]. Equal neighbours mean that v draws nothing.
    std::vector<uint32_t> glyphStart;      // per visible character + 1: its glyphs in `shaped`
    std::vector<ShapedGlyph> shaped;
    // The same glyphs in the order the shaper gave them, run after run, before they are grouped by
    // owner.
    std::vector<ShapedGlyph> shapedScratch;
    std::vector<float> advance;            // per visible character at the layout's size
    std::vector<float> sizeOf;             // per visible character
    std::vector<Line> lines;
    // For the line being placed: position from the left -> index within the line in reading order.
    std::vector<int32_t> visualMap;
    std::vector<float> penOf;              // per visible character: its cursor x
    std::vector<GlyphAtlas::Glyph> cellGlyphs;  // the glyphs of the character being placed
    hb_buffer_t* buffer;
    UBiDi* bidi;
};

TextGenerator::TextGenerator() : work_(std::make_unique<Work>()) {}
TextGenerator::~TextGenerator() = default;

namespace {

// Bidirectional levels of the visible text; all 0 when nothing in it can run right to left.
void ComputeLevels(const std::u32string& visible, std::vector<UChar>& utf16, UBiDi* bidi,
                   std::vector<UBiDiLevel>& levels) {
    // Every early return below leaves these zeros in place, so a failure in ICU lays the text out
    // left to right.
    levels.assign(visible.size(), 0);
    // U+0590 opens the Hebrew block, the first one written right to left; text wholly below it
    // skips the bidirectional algorithm.
    if (std::none_of(visible.begin(), visible.end(), [](char32_t c) { return c >= 0x0590; })) return;
    utf16.clear();
    for (char32_t c : visible) {
        if (c >= 0x10000) {
            utf16.push_back(static_cast<UChar>(U16_LEAD(c)));
            utf16.push_back(static_cast<UChar>(U16_TRAIL(c)));
        } else {
            utf16.push_back(static_cast<UChar>(c));
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // The paragraph's direction comes from its first strongly directional character, and is left
    // to right when there is none.
    ubidi_setPara(bidi, utf16.data(), static_cast<int32_t>(utf16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status)) return;
    const UBiDiLevel* unitLevels = ubidi_getLevels(bidi, &status);
    if (U_FAILURE(status) || !unitLevels) return;
    // ICU gives one level per UTF-16 unit, while the layout wants one per code point. A character
    // from U+10000 up takes the level of its first unit and steps over two: for U+1F600 followed
    // by "a", levels[1] is read from unit 2.
    size_t unit = 0;
    for (size_t i = 0; i < visible.size(); ++i) {
        levels[i] = unitLevels[unit];
        unit += visible[i] >= 0x10000 ? 2 : 1;
    }
}

}  // namespace

// Returns false, with no output, when the settings name no font. The result is that of the first
// pass; the second repeats the same input only to get valid texture coordinates.
bool TextGenerator::Populate(std::string_view input, const TextGenerationSettings& settings) {
    if (!settings.font) return PopulateOnce(input, settings);
    // A full atlas is cleared while placing: the pictures placed before are gone, so lay out
    // again on the fresh one (a text that fills the whole atlas by itself keeps what fits).
    GlyphAtlas& atlas = settings.font->atlas();
    // Read before any picture is looked up, so that a clearing anywhere in the pass shows as a
    // difference.
    const uint64_t generation = atlas.generation();
    const bool laidOut = PopulateOnce(input, settings);
    if (atlas.generation() != generation) {
        // With clearing held off, the second pass cannot invalidate its own earlier quads. A
        // picture that finds no room gets the empty cell instead. The hold has to be released
        // afterwards, because the atlas is shared by the other texts of this font.
        atlas.HoldClearing(true);
        PopulateOnce(input, settings);
        atlas.HoldClearing(false);
    }
    // Records which generation the texture coordinates belong to; once the atlas has moved past
    // it, they point at pictures that are gone.
    atlasGeneration_ = settings.font->atlas().generation();
    return laidOut;
}

// One complete layout pass, starting from empty outputs. An empty text still succeeds: it gets one
// line with the font's own height, if that fits, and the single closing record with its four
// vertices.
bool TextGenerator::PopulateOnce(std::string_view input, const TextGenerationSettings& settings) {
    verts_.clear();
    chars_.clear();
    lines_.clear();
    glyphs_.clear();
    extents_ = {};
    fontSizeUsed_ = 0;
    if (!settings.font) return false;
    Work& w = *work_;
    const FontFace& font = *settings.font;

    // 1. Characters and markup.
    w.codePoints.clear();
    // NextCodePoint moves i past the bytes it decoded, which is why the loop has no step of its
    // own.
    for (size_t i = 0; i < input.size();) w.codePoints.push_back(NextCodePoint(input, i));
    CharStyle base;
    base.size = static_cast<float>(std::max(settings.fontSize, 0));
    base.bold = settings.fontStyle == FontStyle::Bold || settings.fontStyle == FontStyle::BoldAndItalic;
    base.italic = settings.fontStyle == FontStyle::Italic || settings.fontStyle == FontStyle::BoldAndItalic;
    base.color = Color32::From(settings.color);
    ParseMarkup(w.codePoints, settings.richText, base, w.markup);
    const std::vector<MarkupChar>& chars = w.markup.chars;

    // 2. The visible text.
    w.visible.clear();
    w.charOf.clear();
    // Tags are left out before breaks, clusters and shaping are worked out, so a tag inside a word
    // does not split it: "a<b>b</b>" is analysed as "ab".
    for (uint32_t i = 0; i < chars.size(); ++i) {
        if (chars[i].markup && !chars[i].quad) continue;
        w.visible.push_back(chars[i].quad ? kObjectReplacement : chars[i].codePoint);
        w.charOf.push_back(i);
    }
    const size_t visibleCount = w.visible.size();
    LineBreaks(w.visible, w.breaks);
    GraphemeBoundaries(w.visible, w.clusterStarts);
    ComputeLevels(w.visible, w.utf16, w.bidi, w.levels);

    // 3. Shaping, one run per direction level.
    w.advanceUnits.assign(visibleCount, 0);
    w.shapedScratch.clear();
    hb_font_t* hbFont = font.shaper();
    for (size_t start = 0; start < visibleCount;) {
        // A run is the longest stretch of equal levels. A change of style does not end it, because
        // sizes, bold and italic are applied after shaping.
        size_t end = start + 1;
        while (end < visibleCount && w.levels[end] == w.levels[start]) ++end;
        // Also drops the script and language guessed for the previous run, which the guess below
        // would otherwise leave as they are.
        hb_buffer_reset(w.buffer);
        // Keeps a base letter and its marks as separate clusters where the shaper can, so glyphs
        // go to the character they come from. A ligature still merges its characters: if 4 and 5
        // become one glyph, 4 owns the glyph and its whole advance, and 5 has none.
        hb_buffer_set_cluster_level(w.buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        // The whole visible text is passed with the run as a window into it. The shaper sees the
        // neighbouring characters as context, and cluster values come back as indices into the
        // whole text, not into the run.
        hb_buffer_add_utf32(w.buffer, reinterpret_cast<const uint32_t*>(w.visible.data()), static_cast<int>(visibleCount),
                            static_cast<unsigned>(start), static_cast<int>(end - start));
        hb_buffer_guess_segment_properties(w.buffer);
        // Must follow the guess: the script suggests a direction too, but the bidirectional level
        // decides. Odd levels run right to left.
        hb_buffer_set_direction(w.buffer, (w.levels[start] & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(hbFont, w.buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(w.buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(w.buffer, nullptr);
        for (unsigned g = 0; g < count; ++g) {
            const uint32_t owner = std::min<uint32_t>(info[g].cluster, static_cast<uint32_t>(visibleCount - 1));
            const char32_t c = w.visible[owner];
            // Whatever glyph the font offers for a control character or a placeholder is dropped,
            // and the advance stays 0. A quad gets its width from its tag in layOut.
            if (IsInvisible(c) || c == kObjectReplacement) continue;
            w.advanceUnits[owner] += static_cast<float>(pos[g].x_advance);
            w.shapedScratch.push_back({info[g].codepoint, owner, static_cast<float>(pos[g].x_offset),
                                       static_cast<float>(pos[g].y_offset), static_cast<float>(pos[g].x_advance)});
        }
        start = end;
    }
    // The glyphs grouped by the character they draw, each group in drawing order.
    w.glyphStart.assign(visibleCount + 1, 0);
    // A counting sort by owner. Counts go one slot late so that the running sum turns them into
    // start positions: glyphs owned by 0, 0 and 2 among three characters give 0 2 0 1, then 0 2 2
    // 3, and character 1 has an empty range.
    for (const ShapedGlyph& g : w.shapedScratch) ++w.glyphStart[g.owner + 1];
    for (size_t i = 0; i < visibleCount; ++i) w.glyphStart[i + 1] += w.glyphStart[i];
    w.shaped.resize(w.shapedScratch.size());
    w.penOf.assign(w.glyphStart.begin(), w.glyphStart.end() - 1);  // fill positions, reused below
    // Walking the scratch list in order keeps glyphs of the same owner in the order the shaper
    // gave them, which the pen needs when it adds up their advances.
    for (const ShapedGlyph& g : w.shapedScratch) {
        auto& fill = w.penOf[g.owner];
        w.shaped[static_cast<size_t>(fill)] = g;
        fill += 1;
    }

    // 4. Lines, at one size.
    const float unitsPerEm = static_cast<float>(font.unitsPerEm());
    const bool wrap = settings.horizontalOverflow == HorizontalWrapMode::Wrap;
    const float width = std::max(0.0f, settings.generationExtents.x);
    const float height = std::max(0.0f, settings.generationExtents.y);
    // An infinite or NaN spacing would spread into every later line's position, so it counts as 1.
    const float spacing = std::isfinite(settings.lineSpacing) ? settings.lineSpacing : 1.0f;

    // These three are results of layOut, overwritten on each call; they describe the last size
    // tried.
    float blockHeight = 0;
    size_t keptLines = 0;
    bool allFit = true;
    // Breaks and measures the whole text at one size. It only scales the shaped advances, so best
    // fit can call it repeatedly, and it leaves in w.lines all lines, including those past
    // keptLines.
    auto layOut = [&](float size) {
        w.advance.resize(visibleCount);
        w.sizeOf.resize(visibleCount);
        for (size_t v = 0; v < visibleCount; ++v) {
            const MarkupChar& c = chars[w.charOf[v]];
            const CharStyle& style = w.markup.styles[c.style];
            // A size set by markup stays fixed while best fit varies the size of the rest.
            const float charSize = style.sizeFromMarkup ? style.size : size;
            w.sizeOf[v] = c.quad ? c.quadSize : charSize;
            // With 2048 units per em, an advance of 1024 at size 20 is 10 pixels.
            float a = w.advanceUnits[v] * charSize / unitsPerEm;
            if (c.quad) a = c.quadSize * c.quadWidth;
            // Only characters that own glyphs are widened, so the later characters of a ligature
            // and line separators add nothing.
            if (style.bold && w.glyphStart[v + 1] > w.glyphStart[v]) a += kBoldExtraAdvance * charSize;
            w.advance[v] = a;
        }
        w.lines.clear();
        allFit = true;
        uint32_t lineStart = 0;
        float lineWidth = 0;
        uint32_t lastBreak = 0;
        // Forgetting the last break matters: one from the finished line must not be used to cut
        // the next. The caller resets lineWidth, because characters may carry over.
        auto endLine = [&](uint32_t end) {
            w.lines.push_back(Line{lineStart, end});
            lineStart = end;
            lastBreak = end;
        };
        for (uint32_t v = 0; v < visibleCount; ++v) {
            // The break lies before v, so the separator stays on the line it ends: in "a\nb" the
            // first line is 0 to 2.
            if (v > lineStart && w.breaks[v] == BreakKind::Mandatory) {
                endLine(v);
                lineWidth = 0;
            }
            if (v > lineStart && w.breaks[v] == BreakKind::Allowed) lastBreak = v;
            const char32_t c = w.visible[v];
            // A space does not start a new line; it hangs past the edge and is left out of the
            // line's width. The small tolerance keeps rounding from wrapping a text whose
            // rectangle is exactly as wide as the text.
            if (wrap && v > lineStart && !IsSpace(c) && lineWidth + w.advance[v] > width + 1e-3f) {
                uint32_t at = lastBreak > lineStart ? lastBreak : v;
                // No allowed break on this line, so the cut would fall before v. Inside a cluster
                // it moves back to that cluster's start, which may be the start of the line
                // itself.
                if (at == v && !w.clusterStarts[v]) {
                    // Cut a word only between whole clusters.
                    while (at > lineStart && !w.clusterStarts[at]) --at;
                }
                if (at > lineStart) {
                    endLine(at);
                    lineWidth = 0;
                    // Characters between the break and v move to the new line with their widths.
                    // With advances of 10 and a width of 60, "ab cdefg" overflows at "f": the line
                    // ends after the space, "cde" carries 30 over, and adding "f" makes 40.
                    for (uint32_t k = at; k < v; ++k) lineWidth += w.advance[k];
                } else {
                    // Nothing can be cut, so the line runs over its width, and best fit treats
                    // this size as too large.
                    allFit = false;  // one cluster wider than the line
                }
            }
            lineWidth += w.advance[v];
        }
        // Added without a condition, so there is at least one line even when nothing is visible.
        w.lines.push_back(Line{lineStart, static_cast<uint32_t>(visibleCount)});

        const FontFace::LineMetrics baseMetrics = font.Metrics(size);
        blockHeight = 0;
        keptLines = 0;
        for (size_t r = 0; r < w.lines.size(); ++r) {
            Line& line = w.lines[r];
            // Trailing spaces and separators do not count towards the width, so centred and
            // right-aligned lines align by their visible ends.
            uint32_t end = line.endVisible;
            while (end > line.firstVisible && IsSpace(w.visible[end - 1])) --end;
            line.width = 0;
            for (uint32_t v = line.firstVisible; v < end; ++v) line.width += w.advance[v];
            line.ascent = 0;
            line.descent = 0;
            line.gap = baseMetrics.lineGap;
            // Runs to endVisible, not to the trimmed end: a blank line gets its height from the
            // size of its own separator.
            for (uint32_t v = line.firstVisible; v < line.endVisible; ++v) {
                if (w.visible[v] == kObjectReplacement) {
                    // A quad of size 20 reaches 16 above the baseline and 4 below it.
                    line.ascent = std::max(line.ascent, kQuadAscent * w.sizeOf[v]);
                    line.descent = std::max(line.descent, (1 - kQuadAscent) * w.sizeOf[v]);
                } else {
                    const FontFace::LineMetrics m = font.Metrics(w.sizeOf[v]);
                    line.ascent = std::max(line.ascent, m.ascender);
                    line.descent = std::max(line.descent, m.descender);
                }
            }
            // Without characters there is nothing to measure, so the line takes the height of the
            // font at the layout's size.
            if (line.ascent + line.descent <= 0) {
                line.ascent = baseMetrics.ascender;
                line.descent = baseMetrics.descender;
            }
            if (wrap && line.width > width + 1e-3f) allFit = false;
            const float lineHeight = line.ascent + line.descent;
            const float top = r == 0 ? 0 : blockHeight - lineHeight + lineHeight * spacing;
            const float bottom = (r == 0 ? 0 : top) + lineHeight;
            // The first line that passes the bottom ends the block, and later ones are not
            // measured. Even the first line can be dropped, leaving keptLines at 0. Height limits
            // best fit only in this mode; otherwise only the width does, when wrapping.
            if (settings.verticalOverflow == VerticalWrapMode::Truncate && bottom > height + 1e-3f) {
                allFit = false;
                break;
            }
            blockHeight = bottom;
            ++keptLines;
        }
    };

    int size = std::max(settings.fontSize, 0);
    // Binary search for the largest whole size at which everything fits, taking it that a size
    // below a fitting one fits as well. From 10 to 40 it tries 25; if that fits, 33; if that does
    // not, 29. When no size fits, the minimum is used.
    if (settings.resizeTextForBestFit) {
        int lo = std::max(settings.resizeTextMinSize, 1);
        int hi = std::max(settings.resizeTextMaxSize, lo);
        int best = lo;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            layOut(static_cast<float>(mid));
            if (allFit) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        size = best;
    }
    // Needed after the search too: the last size tried is not necessarily the best one, and
    // placing reads the lines and advances left by this call.
    layOut(static_cast<float>(size));
    fontSizeUsed_ = size;
    // Taken before the resize, so that lineCharStart can tell a truncated text from a complete
    // one.
    const size_t lineCountBeforeTruncation = w.lines.size();
    w.lines.resize(keptLines);

    // 5. Placing.
    const float rectLeft = -settings.pivot.x * width;
    const float rectTop = (1 - settings.pivot.y) * height;
    // The anchor counts row by row from the upper left: 5 is column 2, row 1, the middle right.
    const int anchor = static_cast<int>(settings.textAnchor);
    const int column = anchor % 3;  // 0 left, 1 centre, 2 right
    const int row = anchor / 3;     // 0 upper, 1 middle, 2 lower
    float blockTop = rectTop;
    // A block 40 high in a height of 100 starts 30 below the top when centred and 60 below when
    // lower. A block taller than the rectangle spills over: on both sides when centred, at the top
    // when lower.
    if (row == 1) blockTop = rectTop - (height - blockHeight) / 2;
    if (row == 2) blockTop = rectTop - height + blockHeight;

    // Line r holds the characters from just after the last visible character of line r - 1 (so
    // tags before a break go with the words they open) to the start of line r + 1.
    auto lineCharStart = [&](size_t r) -> uint32_t {
        if (r == 0) return 0;
        // A complete text also shows the tags after its last visible character; a truncated one
        // stops just after the last visible character it keeps.
        if (r >= w.lines.size() && keptLines == lineCountBeforeTruncation) return static_cast<uint32_t>(chars.size());
        const uint32_t first = r < w.lines.size() ? w.lines[r].firstVisible : w.lines.back().endVisible;
        return first == 0 ? 0 : w.charOf[first - 1] + 1;
    };
    // With no line kept, lineCharStart must not be called: it would read the last element of an
    // empty list.
    const uint32_t shownChars = keptLines == 0 ? 0 : lineCharStart(w.lines.size());
    // One record and four vertices beyond the shown characters, for the cursor at the end of the
    // text.
    chars_.resize(shownChars + 1);
    verts_.resize(4 * (static_cast<size_t>(shownChars) + 1));
    // Until here this held the fill positions of the glyph grouping.
    w.penOf.assign(visibleCount, 0);
    // All four corners share one point, so the quad has no area, yet vertices stay at four times
    // the character index.
    auto emptyQuad = [&](uint32_t ci, float x, float top, float baseline, Color32 color) {
        chars_[ci] = UICharInfo{{x, top}, 0};
        UIVertex* q = &verts_[4 * static_cast<size_t>(ci)];
        for (int k = 0; k < 4; ++k) q[k] = {{x, baseline, 0}, color, {0, 0}};
    };
    float lineTop = blockTop;
    float endX = rectLeft, endBaseline = blockTop;
    for (size_t r = 0; r < w.lines.size(); ++r) {
        const Line& line = w.lines[r];
        const float lineHeight = line.ascent + line.descent;
        // Y points up, so lines go down by subtraction, each by the height of the line before it
        // times the spacing.
        if (r > 0) lineTop -= (w.lines[r - 1].ascent + w.lines[r - 1].descent) * spacing;
        const float baseline = lineTop - line.ascent;
        float x = rectLeft;
        // A line wider than the rectangle gives a negative shift: 120 in 100 starts 10 left of the
        // edge and ends 10 past the other.
        if (column == 1) x += (width - line.width) / 2;
        if (column == 2) x += width - line.width;
        const uint32_t count = line.endVisible - line.firstVisible;
        w.visualMap.resize(count);
        if (count > 0)
            ubidi_reorderVisual(w.levels.data() + line.firstVisible, static_cast<int32_t>(count), w.visualMap.data());
        // Pens advance from left to right while the map picks the character: levels 0 0 1 1 give
        // the order 0 1 3 2, so the last character is placed third.
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = line.firstVisible + static_cast<uint32_t>(w.visualMap[k]);
            w.penOf[v] = x;
            x += w.advance[v];
        }
        const uint32_t charStart = lineCharStart(r);
        const uint32_t charEnd = r + 1 < w.lines.size() ? lineCharStart(r + 1) : shownChars;
        lines_.push_back(UILineInfo{static_cast<int>(charStart), static_cast<int>(std::lround(lineHeight)), lineTop, line.gap});
        extents_.x = std::max(extents_.x, line.width);

        // Reading order works here because every pen is already known; glyphs_ therefore follows
        // the text, not the screen.
        for (uint32_t v = line.firstVisible; v < line.endVisible; ++v) {
            const uint32_t ci = w.charOf[v];
            const MarkupChar& mc = chars[ci];
            const CharStyle& style = w.markup.styles[mc.style];
            const float pen = w.penOf[v];
            chars_[ci] = UICharInfo{{pen, lineTop}, w.advance[v]};
            // A character without ink, such as a space, keeps this single point as its quad.
            float left = pen, right = pen, top = baseline, bottom = baseline;
            bool boxed = false;
            if (mc.quad) {
                right = pen + w.advance[v];
                top = baseline + kQuadAscent * mc.quadSize;
                bottom = top - mc.quadSize;
                boxed = true;
            }
            const float scale = w.sizeOf[v] / unitsPerEm;
            float glyphPen = pen;
            w.cellGlyphs.clear();
            for (uint32_t g = w.glyphStart[v]; g < w.glyphStart[v + 1]; ++g) {
                const ShapedGlyph& sg = w.shaped[g];
                // The offset shifts only this glyph; the pen moves on by the advance alone.
                const Vector2 origin{glyphPen + sg.xOffset * scale, baseline + sg.yOffset * scale};
                glyphs_.push_back(PlacedGlyph{sg.glyph, ci, origin, w.sizeOf[v], style.bold, style.italic, style.color});
                w.cellGlyphs.push_back({sg.glyph, origin.x, origin.y});
                const FontFace::GlyphBox box = font.Box(sg.glyph, w.sizeOf[v]);
                if (box.right > box.left) {
                    const float l = origin.x + box.left, rt = origin.x + box.right;
                    const float t = origin.y + box.top, b = origin.y + box.bottom;
                    // The first box replaces the starting point instead of being joined to it, so
                    // the quad hugs the ink and does not stretch back to the pen.
                    if (!boxed) {
                        left = l, right = rt, top = t, bottom = b;
                        boxed = true;
                    } else {
                        left = std::min(left, l), right = std::max(right, rt);
                        top = std::max(top, t), bottom = std::min(bottom, b);
                    }
                }
                glyphPen += sg.xAdvance * scale;
            }
            // Stays all 0 for quads and characters without ink, which makes their corners point at
            // the empty texel.
            GlyphAtlas::Cell cell;
            if (!mc.quad && boxed) {
                // Synthetic styles reach past the glyphs' own boxes.
                if (style.italic) {
                    // The shear moves a point sideways by 0.2 of its height over the baseline: a
                    // top 15 above moves the right edge out by 3, a bottom 5 below moves the left
                    // edge out by 1.
                    right += GlyphAtlas::kItalicShear * std::max(top - baseline, 0.0f);
                    left += GlyphAtlas::kItalicShear * std::min(bottom - baseline, 0.0f);
                }
                if (style.bold) {
                    // At size 50 this is 2 pixels on each side.
                    const float reach = GlyphAtlas::kBoldStrength * w.sizeOf[v];
                    left -= reach, right += reach, top += reach, bottom -= reach;
                }
                // Origins become relative to the box's bottom-left corner, so this must follow the
                // widening above. It also lets the same character elsewhere in the text share a
                // cell when it falls on the same quarter pixel.
                for (GlyphAtlas::Glyph& g : w.cellGlyphs) g.x -= left, g.y -= bottom;
                // This lookup may clear the atlas and strand the coordinates already written in
                // this pass; Populate notices by the generation.
                cell = font.atlas().Find({w.cellGlyphs.data(), w.cellGlyphs.size(), w.sizeOf[v], style.bold, style.italic,
                                          right - left, top - bottom});
            }
            UIVertex* q = &verts_[4 * static_cast<size_t>(ci)];
            // Corners run from the top left, clockwise. Texture v points up like y, so the top
            // corners take v1.
            q[0] = {{left, top, 0}, style.color, {cell.u0, cell.v1}};
            q[1] = {{right, top, 0}, style.color, {cell.u1, cell.v1}};
            q[2] = {{right, bottom, 0}, style.color, {cell.u1, cell.v0}};
            q[3] = {{left, bottom, 0}, style.color, {cell.u0, cell.v0}};
        }
        // Markup characters at the cursor of the next visible character of their line (the
        // line's end after its last one).
        const float lineRight = x;
        float nextX = lineRight;
        // Walking backwards means the cursor of the following visible character is known when a
        // tag's character is reached; a run of tag characters shares it.
        for (uint32_t ci = charEnd; ci-- > charStart;) {
            if (!chars[ci].markup || chars[ci].quad) {
                nextX = chars_[ci].cursorPos.x;
                continue;
            }
            emptyQuad(ci, nextX, lineTop, baseline, w.markup.styles[chars[ci].style].color);
        }
        endX = lineRight;
        endBaseline = baseline;
    }
    extents_.y = blockHeight;
    // The closing record sits at the end of the last shown line, or at the block's top left when
    // no line was kept.
    emptyQuad(shownChars, endX, lineTop, endBaseline, Color32::From(settings.color));
    return true;
}

// Measures by a real layout with wrapping, truncation and best fit off, so only mandatory breaks
// end lines and the widest one counts. It replaces the vertices, records and glyphs of the
// previous Populate. Without a font the result is 0.
float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.resizeTextForBestFit = false;
    Populate(text, s);
    return extents_.x;
}

// Keeps the horizontal mode, so a wrapping text is measured at the width in generationExtents.
// Like GetPreferredWidth, it overwrites the generator's current layout, so the real Populate has
// to come after it.
float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.resizeTextForBestFit = false;
    Populate(text, s);
    return extents_.y;
}

}  // namespace engine::text
