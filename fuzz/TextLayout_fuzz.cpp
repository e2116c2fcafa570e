// Texts reach the layout from scripts, chat messages and language tables.
//
// The first bytes choose the settings (rich text, wrapping, alignment, best fit, the rectangle's
// width); the rest is the text. For every input the layout keeps its promises:
//   - four vertices per character record, and at most one record per character plus the end;
//   - line records that start in order, inside the text;
//   - no position, advance or line top that is not a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/TextGenerator.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    using namespace engine::text;
    static const std::shared_ptr<FontFace> font = [] {
        auto loaded = FontFace::FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        return loaded ? *loaded : nullptr;
    }();
    Require(font != nullptr);
    if (size < 3) return 0;
    TextGenerationSettings settings;
    settings.font = font;
    settings.richText = (data[0] & 1) != 0;
    settings.horizontalOverflow = (data[0] & 2) ? HorizontalWrapMode::Overflow : HorizontalWrapMode::Wrap;
    settings.verticalOverflow = (data[0] & 4) ? VerticalWrapMode::Overflow : VerticalWrapMode::Truncate;
    settings.resizeTextForBestFit = (data[0] & 8) != 0;
    settings.textAnchor = static_cast<TextAnchor>((data[0] >> 4) % 9);
    settings.generationExtents = {static_cast<float>(data[1]) * 4, static_cast<float>(data[2]) * 4};
    settings.fontSize = 8 + (data[0] >> 4);
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    static TextGenerator generator;
    Require(generator.Populate(text, settings));
    const auto& chars = generator.characters();
    const auto& verts = generator.verts();
    const auto& lines = generator.lines();
    Require(!chars.empty() && chars.size() <= text.size() + 1);
    Require(verts.size() == 4 * chars.size());
    for (const UIVertex& v : verts) Require(Finite(v.position.x) && Finite(v.position.y));
    for (const UICharInfo& c : chars) Require(Finite(c.cursorPos.x) && Finite(c.cursorPos.y) && Finite(c.charWidth));
    int previous = -1;
    for (const UILineInfo& line : lines) {
        Require(line.startCharIdx > previous || (previous == -1 && line.startCharIdx == 0));
        Require(line.startCharIdx >= 0 && static_cast<size_t>(line.startCharIdx) < chars.size());
        Require(Finite(line.topY));
        previous = line.startCharIdx;
    }
    return 0;
}
