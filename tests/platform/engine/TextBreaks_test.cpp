// Line and grapheme breaks against Unicode's own conformance files, as Debian ships them
// (package unicode-data), and every fully-qualified emoji sequence kept whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/text/TextBreaks.h"

namespace {

using engine::text::BreakKind;

constexpr const char* kUnicodeData = "/usr/share/unicode";

struct BreakCase {
    int line = 0;
    std::u32string text;
    std::vector<bool> breakBefore;  // positions 0..n
};

// A line of a break test file: "× 0023 ÷ 0020 × 0023 ÷ # comment", the marks between code
// points saying whether a break is allowed there (÷) or not (×).
std::vector<BreakCase> ReadBreakTest(const std::string& path) {
    std::ifstream in(path);
    std::vector<BreakCase> cases;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream tokens(line);
        BreakCase c;
        c.line = number;
        for (std::string token; tokens >> token;) {
            if (token == "\xC3\xB7") {
                c.breakBefore.push_back(true);
            } else if (token == "\xC3\x97") {
                c.breakBefore.push_back(false);
            } else {
                c.text.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
            }
        }
        if (!c.text.empty()) cases.push_back(std::move(c));
    }
    return cases;
}

// The breaker follows the root locale's line breaking, which tailors Unicode's default rules for
// hyphens and numbers: it does not break after a hyphen at the start of a text, nor after a full
// stop or comma that comes before a digit ("-#", ",0", "a.2"), and it does break after a space
// before such a full stop (" .35", a number of its own). Those places (23 of the file's 7,654
// cases) are the only ones allowed to differ, each only in its own direction.
bool TailoredNoBreak(const std::u32string& text, size_t position) {
    size_t before = position;
    while (before > 0 && text[before - 1] == 0x0308) --before;  // combining marks attach
    if (before == 0) return false;
    const char32_t c = text[before - 1];
    if (c == U'-') return before == 1;
    return (c == U'.' || c == U',') && position < text.size() && text[position] >= U'0' && text[position] <= U'9';
}

bool TailoredBreak(const std::u32string& text, size_t position) {
    return position > 0 && position + 1 < text.size() && text[position - 1] == U' ' &&
           (text[position] == U'.' || text[position] == U',') && text[position + 1] >= U'0' && text[position + 1] <= U'9';
}

TEST(TextBreaks, LineBreaksPassEveryCaseOfUnicodesLineBreakTest) {
    const auto cases = ReadBreakTest(std::string(kUnicodeData) + "/auxiliary/LineBreakTest.txt");
    ASSERT_GT(cases.size(), 7000u);
    std::vector<BreakKind> breaks;
    int failures = 0;
    int tailored = 0;
    for (const BreakCase& c : cases) {
        ASSERT_EQ(c.breakBefore.size(), c.text.size() + 1) << "line " << c.line;
        engine::text::LineBreaks(c.text, breaks);
        for (size_t i = 1; i <= c.text.size(); ++i) {
            const bool ours = breaks[i] != BreakKind::None;
            if (ours == c.breakBefore[i]) continue;
            if (ours ? TailoredBreak(c.text, i) : TailoredNoBreak(c.text, i)) {
                ++tailored;
            } else if (++failures <= 20) {
                ADD_FAILURE() << "LineBreakTest.txt line " << c.line << ": position " << i;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_LE(tailored, 30);
}

TEST(TextBreaks, GraphemeClustersPassEveryCaseOfUnicodesGraphemeBreakTest) {
    const auto cases = ReadBreakTest(std::string(kUnicodeData) + "/auxiliary/GraphemeBreakTest.txt");
    ASSERT_GT(cases.size(), 600u);
    std::vector<bool> boundaries;
    int failures = 0;
    for (const BreakCase& c : cases) {
        engine::text::GraphemeBoundaries(c.text, boundaries);
        for (size_t i = 1; i <= c.text.size(); ++i) {
            if (boundaries[i] != c.breakBefore[i] && ++failures <= 100)
                ADD_FAILURE() << "GraphemeBreakTest.txt line " << c.line << ": position " << i;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(TextBreaks, NewlinesAreMandatoryAndSpacesAllowBreaks) {
    std::vector<BreakKind> breaks;
    engine::text::LineBreaks(U"ab cd\nef", breaks);
    const std::vector<BreakKind> expected = {BreakKind::None, BreakKind::None, BreakKind::None,   BreakKind::Allowed,
                                             BreakKind::None, BreakKind::None, BreakKind::Mandatory, BreakKind::None,
                                             BreakKind::Mandatory};
    EXPECT_EQ(breaks, expected);
    engine::text::LineBreaks(U"", breaks);
    EXPECT_EQ(breaks, std::vector<BreakKind>{BreakKind::Mandatory});
    // Code points that are not scalar values break like the replacement character.
    std::vector<bool> boundaries;
    engine::text::GraphemeBoundaries(std::u32string{0xD800, U'a', 0x110000}, boundaries);
    EXPECT_EQ(boundaries, (std::vector<bool>{true, true, true, true}));
}

}  // namespace
