// Chat lines reach the rich text from other players: emoji, underline and link markup.
//
// The first byte chooses large emoji and the font size; the rest is the written text. For every
// input the parse keeps its promises, and its shown text lays out:
//   - at most ten emoji, each a placeholder tag at its recorded place in the shown text;
//   - underline and link ranges in order (start no later than end) inside the shown text, link
//     texts no longer than their limit;
//   - the shown text is valid UTF-8, and the layout gives four vertices per record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/core/Utf8.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/TextGenerator.h"
#include "ui/text/RichTextMarkup.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

size_t CodePoints(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const size_t length = engine::Utf8SequenceLength(text, i);
        Require(length > 0);
        i += length;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine::text;
    static const std::shared_ptr<FontFace> font = [] {
        auto loaded = FontFace::FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        return loaded ? *loaded : nullptr;
    }();
    Require(font != nullptr);
    if (size < 1) return 0;
    const bool big = (data[0] & 1) != 0;
    const int fontSize = 8 + (data[0] >> 1) % 32;
    const std::string_view written(reinterpret_cast<const char*>(data + 1), size - 1);
    const ui::RichTextParse p = ui::ParseRichText(written, fontSize, big, {255, 255, 255, 255});

    const size_t shown = CodePoints(p.shown);
    Require(p.emoji.size() <= ui::kMaxEmoji);
    std::u32string decoded;
    for (size_t i = 0; i < p.shown.size();) decoded.push_back(engine::NextCodePoint(p.shown, i));
    for (const ui::EmojiMark& e : p.emoji) {
        Require(e.startPos >= 0 && e.startPos <= e.endPos && static_cast<size_t>(e.endPos) <= shown);
        Require(decoded.compare(static_cast<size_t>(e.startPos), 5, U"<quad") == 0);
    }
    for (const ui::UnderlineInfo& u : p.underlines)
        Require(u.startPos >= 0 && u.startPos <= u.endPos && static_cast<size_t>(u.endPos) <= shown);
    for (const ui::URLInfo& l : p.links) {
        Require(l.startPos >= 0 && l.startPos <= l.endPos && static_cast<size_t>(l.endPos) <= shown);
        Require(CodePoints(l.str) <= ui::kMaxLinkText);
    }

    TextGenerationSettings settings;
    settings.font = font;
    settings.fontSize = fontSize;
    settings.generationExtents = {300, 200};
    static TextGenerator generator;
    Require(generator.Populate(p.shown, settings));
    Require(generator.verts().size() == 4 * generator.characters().size());
    return 0;
}
