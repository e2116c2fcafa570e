// The rich text's markup: the emoji, underline and link passes on the cases that define them, the
// faults (arrows without partners, numbers that are not, markers left open or overlapping, bad
// UTF-8), and the resumed marker search against the literal restart-from-the-start loop.
#include "ui/text/RichTextMarkup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ui;

namespace {

const engine::Color32 kInk{10, 20, 30, 255};

// This is 25 characters long, so an emoji at the start of the text spans 0 to 25, and one after a
// single letter spans 1 to 26. The 24 matches the font size the tests pass to ParseRichText.
std::string Quad24() { return "<quad size=24 width=1.58>"; }

struct EmojiCase {
    const char* name;
    std::string written;
    bool big;
    std::string shown;
    // Positions index the shown text, not the written one, and the end is exclusive.
    std::vector<std::vector<int>> emoji;  // start, end, number
};

TEST(RichTextMarkup, EmojiBecomePlaceholderQuads) {
    const std::string big = "<quad size=220 width=1>";
    const EmojiCase cases[] = {
        {"table emoji", "a\u219112\u2193b", false, "a" + Quad24() + "b", {{1, 26, 12}}},
        {"200 is still a table emoji", "\u2191200\u2193", false, Quad24(), {{0, 25, 200}}},
        {"large emoji not wanted", "\u2191201\u2193", false, "\u2191201\u2193", {}},
        {"large emoji", "\u2191201\u2193", true, big, {{0, 23, 201}}},
        {"white space and a sign", "\u2191 +7 \u2193!", false, Quad24() + "!", {{0, 25, 7}}},
        {"an up arrow alone is dropped", "x\u2191y", false, "xy", {}},
        {"a number that is not one", "\u21911 2\u2193\u2191x\u2193\u2191\u2193", false,
         "1 2\u2193x\u2193\u2193", {}},
        {"past 32 bits", "\u219199999999999\u2193", false, "99999999999\u2193", {}},
        {"a down arrow first counts too", "5\u2193a", false, Quad24() + "a", {{0, 25, 5}}},
        {"numbers below 1 are kept for placement to stop at", "\u21910\u2193", false, Quad24(), {{0, 25, 0}}},
    };
    for (const EmojiCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RichTextParse p = ParseRichText(c.written, 24, c.big, kInk);
        EXPECT_EQ(p.shown, c.shown);
        // The marks are flattened to plain integers so that one comparison covers count, order and
        // values, and a failure prints them.
        std::vector<std::vector<int>> emoji;
        for (const EmojiMark& e : p.emoji) emoji.push_back({e.startPos, e.endPos, e.number});
        EXPECT_EQ(emoji, c.emoji);
    }
}

TEST(RichTextMarkup, AtMostTenEmojiAndTheEleventhGoesWithItsText) {
    std::string written;
    // Each emoji is followed by its own label, so the shown text tells which ones survived. A quad
    // stands after each label, so "t1" can't run into a digit and look like "t11".
    for (int i = 1; i <= 11; ++i) written += "\u2191" + std::to_string(i) + "\u2193t" + std::to_string(i);
    // This up arrow has no partner. It bounds what the eleventh emoji takes with it: "t11" goes,
    // but "end" stays and joins on to "t10".
    written += "\u2191end";
    const RichTextParse p = ParseRichText(written, 24, false, kInk);
    ASSERT_EQ(p.emoji.size(), kMaxEmoji);
    EXPECT_EQ(p.emoji.back().number, 10);
    EXPECT_EQ(p.shown.find("t11"), std::string::npos);
    EXPECT_NE(p.shown.find("t10end"), std::string::npos);
}

TEST(RichTextMarkup, UnderlinesAndLinksAreCutOutAndRecorded) {
    {
        const RichTextParse p = ParseRichText("[:abc:]", 24, false, kInk);
        EXPECT_EQ(p.shown, "abc");
        ASSERT_EQ(p.underlines.size(), 1u);
        EXPECT_EQ(p.underlines[0].startPos, 0);
        EXPECT_EQ(p.underlines[0].endPos, 3);
        EXPECT_FALSE(p.underlines[0].setColor);
        // With no colour written in the markup, the underline carries the colour passed to
        // ParseRichText.
        EXPECT_EQ(p.underlines[0].color, kInk);
    }
    const struct {
        const char* written;
        const char* shown;
    } unchanged[] = {{"[:]", "[:]"}, {"[:open", "[:open"}, {"close:] [:", "close:] [:"}, {"[u]", "[u]"}};
    for (const auto& c : unchanged) {
        const RichTextParse p = ParseRichText(c.written, 24, false, kInk);
        EXPECT_EQ(p.shown, c.shown) << c.written;
        EXPECT_TRUE(p.underlines.empty() && p.links.empty()) << c.written;
    }
    const RichTextParse link = ParseRichText("see [ushopu] and [:[uthisu]:]", 24, false, kInk);
    EXPECT_EQ(link.shown, "see shop and this");
    ASSERT_EQ(link.links.size(), 2u);
    EXPECT_EQ(link.links[0].str, "shop");
    EXPECT_EQ(link.links[0].startPos, 4);
    EXPECT_EQ(link.links[0].endPos, 8);
    EXPECT_EQ(link.links[1].str, "this");
    // With only the underline's own markers gone it would span 17 to 25. The first link's four
    // marker characters stand before it and the second link's four inside it, so the start drops
    // by 4 to 13 and the end by 8 to 17.
    ASSERT_EQ(link.underlines.size(), 1u);
    EXPECT_EQ(link.underlines[0].startPos, 13);  // moved past the link's markers
    EXPECT_EQ(link.underlines[0].endPos, 17);
    // A link and an underline that interleave, with the emoji after three of their markers. Eight
    // characters precede the emoji as written and six of them are markers, so its mark has to move
    // back to 2, after "xy".
    const RichTextParse after = ParseRichText("[ux[:u]y\u21913\u2193:]", 24, false, kInk);
    ASSERT_EQ(after.emoji.size(), 1u);
    EXPECT_EQ(after.shown.substr(static_cast<size_t>(after.emoji[0].startPos), 5), "<quad");
}

TEST(RichTextMarkup, BadTextIsShownAsText) {
    // Bad bytes read as U+FFFD, one each, as the layout reads them; a lone surrogate's three bytes
    // are three bad bytes.
    const RichTextParse p = ParseRichText("a\xff[ub\xed\xa0\x80u]", 24, false, kInk);
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the \xbd escape.
    EXPECT_EQ(p.shown, "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    ASSERT_EQ(p.links.size(), 1u);
    // Positions count characters, not bytes: a is 0, the first U+FFFD is 1 and b is 2, although b
    // is the fifth byte of the shown text.
    EXPECT_EQ(p.links[0].startPos, 2);
    EXPECT_EQ(p.links[0].endPos, 6);
    // Links that overlap or nest end, and every link's text is what shows at its place.
    const RichTextParse nested = ParseRichText("[ua[ubu]cu]", 24, false, kInk);
    // Markers pair by first occurrence, not by nesting. The outer opening goes with the inner
    // closing, which leaves "a[ubcu]", and the second round pairs what remains.
    EXPECT_EQ(nested.shown, "abc");
    EXPECT_EQ(nested.links.size(), 2u);
}

TEST(RichTextMarkup, IsBigEmoji) {
    // The whole string has to be one large emoji. The number 200 still belongs to the table, a
    // character in front rules it out, and so does a fourth digit.
    EXPECT_TRUE(IsBigEmoji("\u2191250\u2193"));
    EXPECT_FALSE(IsBigEmoji("\u2191200\u2193"));
    EXPECT_FALSE(IsBigEmoji("x\u2191250\u2193"));
    EXPECT_FALSE(IsBigEmoji("\u21912500\u2193"));
    EXPECT_FALSE(IsBigEmoji(""));
}

// The passes as they read: find the first opening and closing marker from the start, remove both
// while the opening one comes first, and start again.
std::u32string LiteralStrip(std::u32string s, std::u32string_view open, std::u32string_view close,
                            std::vector<std::pair<int, int>>& found) {
    for (;;) {
        const size_t a = s.find(open), b = s.find(close);
        // Markers are two characters long, so a + 1 < b asks that they don't overlap. A closing
        // marker ahead of the first opening one ends the loop, even if a proper pair follows
        // later.
        if (a == std::u32string::npos || b == std::u32string::npos || b == 0 || !(a + 1 < b)) return s;
        s.erase(a, 2);
        // Erasing the opening marker moved the closing one down by two. For "[:abc:]", a is 0 and
        // b is 5, so the second erase is at 3 and the pair recorded is 0 and 3.
        s.erase(b - 2, 2);
        // The positions hold for the text as it stands after this round; later rounds don't go
        // back to correct them.
        found.emplace_back(static_cast<int>(a), static_cast<int>(b - 2));
    }
}

TEST(RichTextMarkup, TheResumedSearchFindsWhatTheLiteralLoopFinds) {
    // The fixed seed, with a plain remainder instead of a library distribution, gives the same
    // inputs on every platform, so a failure can be repeated.
    std::mt19937 random(7);
    const struct {
        const char* alphabet;
        std::u32string open, close;
        bool links;
    } passes[] = {{"[:]a", U"[:", U":]", false}, {"[u]a", U"[u", U"u]", true}};
    // Four characters per alphabet make markers, overlaps and stray halves frequent. Neither
    // alphabet can form the other pass's markers, so each pass is tested alone.
    for (const auto& pass : passes) {
        for (int round = 0; round < 3000; ++round) {
            std::string written;
            // Lengths run from 0 to 23, so the empty text is covered as well.
            const int length = static_cast<int>(random() % 24);
            for (int i = 0; i < length; ++i) written += pass.alphabet[random() % 4];
            std::vector<std::pair<int, int>> expected;
            // Widening character by character is correct only because both alphabets are ASCII;
            // the narrowing back below relies on the same.
            std::u32string s(written.begin(), written.end());
            s = LiteralStrip(s, pass.open, pass.close, expected);
            const RichTextParse p = ParseRichText(written, 24, false, kInk);
            ASSERT_EQ(p.shown, std::string(s.begin(), s.end())) << written;
            std::vector<std::pair<int, int>> got;
            if (pass.links) {
                for (const URLInfo& l : p.links) got.emplace_back(l.startPos, l.endPos);
            } else {
                for (const UnderlineInfo& u : p.underlines) got.emplace_back(u.startPos, u.endPos);
            }
            ASSERT_EQ(got, expected) << written;
        }
    }
}

// 100,000 characters of markers, which the literal loop takes tens of billions of steps over.
TEST(RichTextMarkup, ALongTextOfMarkersIsParsedInOnePass) {
    std::string written;
    while (written.size() < 100000) written += "[u[:x";
    // The loop above stops after 20,000 repeats of five characters, so this many closings balance
    // the openings of both kinds and only the x of each repeat is left.
    for (int i = 0; i < 20000; ++i) written += ":]u]";
    const RichTextParse p = ParseRichText(written, 24, false, kInk);
    EXPECT_EQ(p.underlines.size(), 20000u);
    EXPECT_EQ(p.links.size(), 20000u);
    EXPECT_EQ(p.shown, std::string(20000, 'x'));
}

}  // namespace
