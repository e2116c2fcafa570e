#pragma once
// Where text may break: between lines (Unicode's line breaking) and between user-perceived
// characters (grapheme clusters), over a text of code points. The layout wraps lines at these
// places and, when one word is wider than its line, cuts it only between whole clusters, so an
// emoji sequence, a letter with its accents or a flag never falls apart.
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::text {

enum class BreakKind : uint8_t {
    None = 0,       // no break here
    Allowed = 1,    // a line may break here
    Mandatory = 2,  // a line must break here (after a line or paragraph separator)
};

// One entry per position 0..n: entry i is the kind of break before code point i (entry n is the
// end of the text, always Mandatory; entry 0 is None).
void LineBreaks(std::u32string_view text, std::vector<BreakKind>& out);

// One entry per position 0..n: true where a grapheme cluster starts (and at n).
void GraphemeBoundaries(std::u32string_view text, std::vector<bool>& out);

}  // namespace engine::text
