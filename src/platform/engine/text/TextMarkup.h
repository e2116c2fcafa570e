#pragma once
// Rich-text markup: the tags that change how the characters between them look.
//
//   <b>...</b>  <i>...</i>  <size=N>...</size>  <color=#RRGGBB[AA] | name>...</color>
//   <quad size=N width=W ...>   a placeholder box of N by N*W at the tag's "<", for a picture
//
// Tags stay in the text: each of their characters is kept, marked as markup, so that positions
// in the text stay the positions the caller wrote; the layout gives them empty quads. A closing
// tag must close the innermost open one; one that does not, a tag that is not well formed, and
// an opening tag beyond the nesting limit are shown as the characters they are. Tags left open
// run to the end of the text. Linear in the text's length.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/engine/text/TextStyle.h"

namespace engine::text {

struct MarkupChar {
    char32_t codePoint = 0;
    uint32_t style = 0;        // index into ParsedMarkup::styles
    bool markup = false;       // part of a tag: laid out as an empty quad
    bool quad = false;         // the "<" of a quad tag: the placeholder box
    float quadSize = 0;        // the placeholder's height
    float quadWidth = 0;       // its width, as a multiple of its height
};

struct ParsedMarkup {
    std::vector<MarkupChar> chars;
    std::vector<CharStyle> styles;  // styles[0] is the base style

    // The tags open while parsing, kept here so that parsing again reuses the room.
    struct OpenTag {
        int kind;
        uint32_t style;
    };
    std::vector<OpenTag> open;
};

constexpr size_t kMaxTagNesting = 32;
constexpr size_t kMaxTagLength = 128;

// Without rich text every character is plain, in the base style.
void ParseMarkup(std::u32string_view text, bool richText, const CharStyle& base, ParsedMarkup& out);

}  // namespace engine::text
