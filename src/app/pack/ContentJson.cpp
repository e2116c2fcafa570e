/*
 * Scans the raw bytes for nesting depth before the parser sees them, and words JSON values for
 * error messages. Both ways a document can fail leave as a PackError led by the caller's `where`.
 */
#include "app/pack/ContentJson.h"

#include "app/pack/PackError.h"
#include "platform/engine/assets/JsonNesting.h"

nlohmann::json ParseContentJson(const std::vector<uint8_t>& bytes, const std::string& where) {
    if (const auto offset = engine::FindJsonNestingPast(bytes)) {
        throw PackError(where + ": nests arrays and objects deeper than " + std::to_string(engine::kMaxJsonNesting) +
                        " levels (at byte " + std::to_string(*offset) + ")");
    }
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& e) {
        throw PackError(where + ": not valid JSON: " + e.what());
    }
}

std::string ShownValue(const nlohmann::json& value) {
    constexpr size_t kShown = 64;
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        // The limit counts bytes: a string of 64 is shown whole, one of 65 as its first 64 and
        // "...".
        return "\"" + (s.size() <= kShown ? s : s.substr(0, kShown) + "...") + "\"";
    }
    if (value.is_null()) return "null";
    const std::string kind = value.type_name();
    return (kind == "array" || kind == "object") ? "an " + kind : "a " + kind;
}
