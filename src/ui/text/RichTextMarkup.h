#pragma once
// The rich text's own markup, turned into the text the generator lays out:
//
//   ↑N↓        an emoji: N an integer (white space and a sign allowed around it); it becomes a
//              placeholder quad, "<quad size=S width=1.58>" (S the font size) for N up to 200, or
//              "<quad size=220 width=1>" for a large emoji (N above 200, when large ones are
//              wanted; otherwise "↑N↓" stays as it is). At most 10 per text: from the eleventh on,
//              the markup goes with the text after it up to the next "↑". Every "↑" is dropped.
//   [: ... :]  underlined
//   [u ... u]  a link: the characters between are handed to the click callback
//
// The passes run in that order on the whole text: emoji, then underlines, then links, each on the
// result of the one before; an underline or link pass removes the first opening and the first
// closing marker for as long as the opening one comes first, and records the stretch between.
// Positions are in characters (code points) of the shown text, end positions exclusive; a later
// pass moves the positions earlier ones recorded past the markers it removes, so an underline
// around a link, or an emoji after one, points at its own characters. A link's text is what shows at its place in the end,
// at most kMaxLinkText characters. Malformed UTF-8 reads as U+FFFD per bad byte, as the
// layout reads it. Time and memory stay in proportion to the text (n log n at worst), whatever
// its markers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"

namespace ui {

struct UnderlineInfo {
    int startPos = 0;
    int endPos = 0;
    bool setColor = false;  // use `color`, not the text's colour
    engine::Color32 color;
};

struct URLInfo {
    int startPos = 0;
    int endPos = 0;
    std::string str;  // the link text, as shown
};

struct EmojiMark {
    int startPos = 0;  // the placeholder tag's "<"
    int endPos = 0;    // startPos + the tag's length
    int number = 0;
};

struct RichTextParse {
    std::string shown;
    std::vector<EmojiMark> emoji;
    std::vector<UnderlineInfo> underlines;
    std::vector<URLInfo> links;
};

constexpr size_t kMaxEmoji = 10;
constexpr size_t kMaxLinkText = 256;
constexpr int kLargestTableEmoji = 200;

// `underlineColor` goes into every underline's record (setColor stays false).
RichTextParse ParseRichText(std::string_view written, int fontSize, bool bigEmoji, engine::Color32 underlineColor);

// True when the text starts with "↑", its first "↓" is the fifth character and the three
// between read as an integer above 200.
bool IsBigEmoji(std::string_view text);

// The integer a piece of emoji markup reads as: ASCII digits with an optional sign, white space
// around them allowed; false for anything else or a value outside 32 bits.
bool ParseEmojiNumber(std::u32string_view digits, int& out);

}  // namespace ui
