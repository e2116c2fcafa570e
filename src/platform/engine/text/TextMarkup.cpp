/*
 * Turns a text into one record per code point and a table of styles that the records index.
 * ParseMarkup walks the text once; at a "<" it looks a bounded distance ahead for ">" and hands
 * what lies between to ParseTag, which reads values through ParseColor, ParseNumber and ParseQuad.
 * An accepted opening tag appends a style and goes on a stack, and an accepted closing tag pops
 * that stack. A refused tag raises no error: its characters come out as plain text.
 */
#include "platform/engine/text/TextMarkup.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace engine::text {

namespace {

enum class TagKind { Bold, Italic, Size, Color, Quad };

// For a closing tag only kind counts; the two quad fields matter for a quad alone, and ParseQuad
// sets both.
struct Tag {
    TagKind kind = TagKind::Bold;
    bool closing = false;
    CharStyle style;  // for an opening tag: the style it sets
    float quadSize = 0;
    float quadWidth = 1;
};

struct NamedColor {
    const char* name;
    Color32 color;
};

// ParseColor compares names exactly, so only these lower-case spellings match.
constexpr NamedColor kColorNames[] = {
    {"aqua", {0, 255, 255, 255}},     {"black", {0, 0, 0, 255}},         {"blue", {0, 0, 255, 255}},
    {"brown", {165, 42, 42, 255}},    {"cyan", {0, 255, 255, 255}},      {"darkblue", {0, 0, 160, 255}},
    {"fuchsia", {255, 0, 255, 255}},  {"green", {0, 128, 0, 255}},       {"grey", {128, 128, 128, 255}},
    {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},     {"magenta", {255, 0, 255, 255}},
    {"maroon", {128, 0, 0, 255}},     {"navy", {0, 0, 128, 255}},        {"olive", {128, 128, 0, 255}},
    {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},    {"red", {255, 0, 0, 255}},
    {"silver", {192, 192, 192, 255}}, {"teal", {0, 128, 128, 255}},      {"white", {255, 255, 255, 255}},
    {"yellow", {255, 255, 0, 255}},
};

// The tag's text between "<" and ">", as ASCII in out (at most kMaxTagLength characters); false
// when it holds anything else.
bool AsciiOf(std::u32string_view inside, char* out, size_t& length) {
    length = 0;
    for (char32_t c : inside) {
        // Control and non-ASCII characters refuse the tag, so a line break between the brackets
        // leaves it as plain text.
        if (c < 0x20 || c > 0x7E || length >= kMaxTagLength) return false;
        out[length++] = static_cast<char>(c);
    }
    return true;
}

// Takes either case; -1 marks a character that is no hex digit, which ParseColor tests for.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Color32> ParseColor(std::string_view value) {
    if (!value.empty() && value[0] == '#') {
        if (value.size() != 7 && value.size() != 9) return std::nullopt;
        // Alpha starts at 255, so the six-digit form is opaque.
        uint8_t bytes[4] = {0, 0, 0, 255};
        // Each step reads the two digits after position i: "#FF8000" runs i = 0, 2, 4 and gives
        // 255, 128, 0; the nine-character form adds i = 6 for alpha.
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            const int hi = HexDigit(value[i + 1]), lo = i + 2 < value.size() ? HexDigit(value[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return Color32{bytes[0], bytes[1], bytes[2], bytes[3]};
    }
    for (const NamedColor& named : kColorNames)
        if (value == named.name) return named.color;
    return std::nullopt;
}

// A positive finite number, the whole of text.
std::optional<float> ParseNumber(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end check refuses "12px"; it
    // also accepts "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// The attributes of a quad tag: space-separated name=value pairs, of which size and width count.
bool ParseQuad(std::string_view attributes, Tag& tag) {
    tag.quadSize = 0;
    tag.quadWidth = 1;
    size_t at = 0;
    while (at < attributes.size()) {
        while (at < attributes.size() && attributes[at] == ' ') ++at;
        if (at >= attributes.size()) break;
        // For the last pair find gives npos, which min turns into the string's end.
        const size_t end = std::min(attributes.find(' ', at), attributes.size());
        const std::string_view pair = attributes.substr(at, end - at);
        at = end;
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view name = pair.substr(0, equals);
        const auto value = ParseNumber(pair.substr(equals + 1));
        // Other names are passed over whatever their value, but a bad size or width refuses the
        // whole tag. When a name is repeated, the last value holds.
        if (name == "size" || name == "width") {
            if (!value) return false;
            (name == "size" ? tag.quadSize : tag.quadWidth) = *value;
        }
    }
    // A quad must give its size, while width falls back to 1: "size=20 width=1.5" makes a box 20
    // high and 30 wide, and a bare "quad" is refused.
    return tag.quadSize > 0;
}

// The tag between "<" and ">", applied to the current style; nullopt when it is not one.
std::optional<Tag> ParseTag(std::u32string_view inside, const CharStyle& current) {
    char buffer[kMaxTagLength];
    size_t length = 0;
    if (!AsciiOf(inside, buffer, length) || length == 0) return std::nullopt;
    const std::string_view s(buffer, length);
    Tag tag;
    tag.kind = TagKind::Bold;
    if (s[0] == '/') {
        tag.closing = true;
        // The bare name must match in full, so "/size=20" and "/quad" are not tags.
        const std::string_view name = s.substr(1);
        if (name == "b") tag.kind = TagKind::Bold;
        else if (name == "i") tag.kind = TagKind::Italic;
        else if (name == "size") tag.kind = TagKind::Size;
        else if (name == "color") tag.kind = TagKind::Color;
        else return std::nullopt;
        return tag;
    }
    // Starting from the current style makes nested tags add up: an "i" tag inside a "b" tag gives
    // bold italic.
    tag.style = current;
    if (s == "b") {
        tag.kind = TagKind::Bold;
        tag.style.bold = true;
    } else if (s == "i") {
        tag.kind = TagKind::Italic;
        tag.style.italic = true;
    } else if (s.starts_with("size=")) {
        const auto size = ParseNumber(s.substr(5));
        if (!size) return std::nullopt;
        tag.kind = TagKind::Size;
        tag.style.size = *size;
        tag.style.sizeFromMarkup = true;
    } else if (s.starts_with("color=")) {
        const auto color = ParseColor(s.substr(6));
        if (!color) return std::nullopt;
        tag.kind = TagKind::Color;
        tag.style.color = *color;
    } else if (s.starts_with("quad") && (s.size() == 4 || s[4] == ' ')) {
        // The test for a space or the end after "quad" keeps words such as "quadrant" out.
        tag.kind = TagKind::Quad;
        if (!ParseQuad(s.substr(4), tag)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return tag;
}

}  // namespace

void ParseMarkup(std::u32string_view text, bool richText, const CharStyle& base, ParsedMarkup& out) {
    out.chars.clear();
    out.styles.clear();
    out.styles.push_back(base);
    out.chars.reserve(text.size());
    std::vector<ParsedMarkup::OpenTag>& open = out.open;
    open.clear();
    // Index of the style in force; 0, the base, applies while no tag is open.
    uint32_t style = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (richText && text[i] == U'<') {
            // Both brackets count towards kMaxTagLength, and this limit keeps a text full of
            // unclosed "<" from being rescanned to its end each time.
            const size_t limit = std::min(text.size(), i + kMaxTagLength);
            // A second "<" also ends the search, so of two in a row only the latter can start a
            // tag.
            size_t close = i + 1;
            while (close < limit && text[close] != U'>' && text[close] != U'<') ++close;
            if (close < limit && text[close] == U'>') {
                const auto tag = ParseTag(text.substr(i + 1, close - i - 1), out.styles[style]);
                bool accepted = false;
                if (tag && tag->kind == TagKind::Quad) {
                    // A quad changes no style and is never pushed, so it needs no closing tag and
                    // is accepted even at the nesting limit.
                    accepted = true;
                } else if (tag && tag->closing) {
                    if (!open.empty() && open.back().kind == static_cast<int>(tag->kind)) {
                        open.pop_back();
                        // Falls back to the style of the tag that is now innermost, or to the base
                        // when none is left.
                        style = open.empty() ? 0 : open.back().style;
                        accepted = true;
                    }
                } else if (tag && open.size() < kMaxTagNesting) {
                    // Styles are only appended, never removed on closing, because characters
                    // already stored refer to them by index.
                    out.styles.push_back(tag->style);
                    style = static_cast<uint32_t>(out.styles.size() - 1);
                    // The kind is stored as an int because TagKind is local to this file and the
                    // header's OpenTag can't name it.
                    open.push_back({static_cast<int>(tag->kind), style});
                    accepted = true;
                }
                if (accepted) {
                    // The tag's own characters carry the style in force before a closing tag and
                    // after an opening one; either way they are drawn as nothing.
                    for (size_t k = i; k <= close; ++k) {
                        MarkupChar c{text[k], style, true};
                        if (k == i && tag->kind == TagKind::Quad) {
                            c.quad = true;
                            c.quadSize = tag->quadSize;
                            c.quadWidth = tag->quadWidth;
                        }
                        out.chars.push_back(c);
                    }
                    i = close + 1;
                    continue;
                }
            }
        }
        // A refused tag arrives here with only its "<" consumed; the characters after it are then
        // read as ordinary text.
        out.chars.push_back(MarkupChar{text[i], style});
        ++i;
    }
}

}  // namespace engine::text
