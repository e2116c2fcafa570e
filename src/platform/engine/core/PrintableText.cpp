/*
 * Escapes text byte by byte, so a multi-byte UTF-8 character becomes several escapes and maxBytes
 * limits the input, not the output.
 */
#include "platform/engine/core/PrintableText.h"

namespace engine {

std::string PrintableText(std::string_view text, size_t maxBytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        // Unsigned, so bytes from 0x80 up give valid kHex indexes; a newline becomes "\x0a".
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

}  // namespace engine
