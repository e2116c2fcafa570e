/*
 * Accepts or refuses a language code by its shape alone, without looking up whether such a
 * language exists.
 */
#include "app/LanguageOption.h"

#include <cctype>

namespace {

bool AllOf(std::string_view text, int (*is)(int)) {
    // The character tests are undefined for negative values, which a plain char can hold, hence
    // the cast.
    for (const char c : text)
        if (!is(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool IsLanguageCode(std::string_view code) {
    const size_t cut = code.find_first_of("_-");
    const std::string_view language = code.substr(0, cut);
    if (language.size() < 2 || language.size() > 3 || !AllOf(language, &isalpha)) return false;
    if (cut == std::string_view::npos) return true;
    const std::string_view region = code.substr(cut + 1);
    // Only the first separator splits, so a second one, as in "a_b_c", fails the alphanumeric
    // test.
    return region.size() >= 2 && region.size() <= 8 && AllOf(region, &isalnum);
}

std::string CheckLanguageCode(const std::string& code) {
    return IsLanguageCode(code) ? std::string() : "not a language code (letters, as in de or pt_BR): " + code;
}
