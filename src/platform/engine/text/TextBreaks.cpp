#include "platform/engine/text/TextBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <memory>

namespace engine::text {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// The text as UTF-16 for the break iterator, with the code point index of every unit.
struct Utf16Text {
    std::vector<UChar> units;
    std::vector<uint32_t> codePointOf;  // per unit, plus one entry for the end
};

void ToUtf16(std::u32string_view text, Utf16Text& out) {
    out.units.clear();
    out.codePointOf.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Not a scalar value: broken like the replacement character it stands for.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            out.units.push_back(static_cast<UChar>(U16_LEAD(c)));
            out.units.push_back(static_cast<UChar>(U16_TRAIL(c)));
            out.codePointOf.push_back(static_cast<uint32_t>(i));
            out.codePointOf.push_back(static_cast<uint32_t>(i));
        } else {
            out.units.push_back(static_cast<UChar>(c));
            out.codePointOf.push_back(static_cast<uint32_t>(i));
        }
    }
    out.codePointOf.push_back(static_cast<uint32_t>(text.size()));
}

// One iterator of each kind per thread, opened once and given each text in turn (opening one
// costs far more than a short text's walk).
UBreakIterator* IteratorFor(UBreakIteratorType type) {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> line, character;
    auto& slot = type == UBRK_LINE ? line : character;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(ubrk_open(type, "", nullptr, 0, &status));
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

// Walks the boundaries of one kind of iterator; visit(codePointIndex, ruleStatus).
template <typename Visit>
void WalkBoundaries(UBreakIteratorType type, std::u32string_view text, Visit visit) {
    thread_local Utf16Text utf16;
    ToUtf16(text, utf16);
    UBreakIterator* it = IteratorFor(type);
    if (utf16.units.empty() || !it) return;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, utf16.units.data(), static_cast<int32_t>(utf16.units.size()), &status);
    if (U_FAILURE(status)) return;
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it))
        visit(utf16.codePointOf[static_cast<size_t>(at)], ubrk_getRuleStatus(it));
}

}  // namespace

void LineBreaks(std::u32string_view text, std::vector<BreakKind>& out) {
    out.assign(text.size() + 1, BreakKind::None);
    out[text.size()] = BreakKind::Mandatory;
    WalkBoundaries(UBRK_LINE, text, [&](uint32_t at, int32_t rule) {
        if (at == text.size()) return;
        out[at] = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT ? BreakKind::Mandatory : BreakKind::Allowed;
    });
}

void GraphemeBoundaries(std::u32string_view text, std::vector<bool>& out) {
    out.assign(text.size() + 1, false);
    out[text.size()] = true;
    if (!text.empty()) out[0] = true;
    WalkBoundaries(UBRK_CHARACTER, text, [&](uint32_t at, int32_t) { out[at] = true; });
}

}  // namespace engine::text
