#pragma once
// Reading UTF-8 text byte by byte, strictly: a sequence is well formed only as Unicode defines
// it (no stray continuation byte, no overlong form, no surrogate, nothing past U+10FFFF, nothing
// cut short).
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Length of the well-formed sequence at text[i] (1 to 4), or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The code point at text[i], advancing i past it; U+FFFD (advancing one byte) where the bytes are
// not a well-formed sequence.
char32_t NextCodePoint(std::string_view text, size_t& i);

// Appends the code point's UTF-8 form; U+FFFD for a surrogate or a value past U+10FFFF.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace engine
