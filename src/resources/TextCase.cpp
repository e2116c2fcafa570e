/*
 * Lowers text in one pass from left to right. ASCII bytes are handled directly, while longer
 * sequences are decoded to a code point, lowered through a fixed locale and encoded again.
 * Whatever cannot be decoded or lowered is copied through, so the conversion has no failure
 * result.
 */
#include "resources/TextCase.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace Base {
namespace {

// The built-in UTF-8 locale carries the Unicode case tables whatever the process locale is.
locale_t CaseLocale() {
    // Created once and kept for the life of the process. newlocale returns null when the system
    // lacks this locale, which ToLowerText checks for.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Length of the valid UTF-8 sequence at text[i] and its code point, or 0 when it is not valid.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; above 0xF4
    // the code point would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Rejects overlong forms, such as E0 80 80, which decodes to 0 although three bytes must give
    // at least 0x800, as well as surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Expects a valid code point. For example, 0xE4 becomes C3 A4: 0xC0 | 3, then 0x80 | 0x24.
void EncodeUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ToLowerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t locale = CaseLocale();
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<uint8_t>(c) < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t length = DecodeUtf8(text, i, cp);
        // Copying one byte and moving on by one lets decoding pick up again at the next valid
        // sequence. Without a locale, a character's remaining bytes each fail to decode and are
        // copied the same way, so it comes out unchanged.
        if (length == 0 || locale == static_cast<locale_t>(nullptr)) {
            out += c;
            ++i;
            continue;
        }
        const wint_t lowered = towlower_l(static_cast<wint_t>(cp), locale);
        const auto result = static_cast<char32_t>(lowered);
        // Guards the encoder against a result that is no code point, such as WEOF; the original
        // bytes are kept then.
        if (result <= 0x10FFFF && !(result >= 0xD800 && result <= 0xDFFF)) {
            EncodeUtf8(result, out);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace Base
