/*
 * Builds an upload result either from the file server's answer or from a transport error's text.
 * An answer goes through a nesting check, a parse that does not throw and a loop over its members.
 * Each early exit returns the result with its defaults, so a caller gets a usable object for a bad
 * body too.
 */
#include "device/UploadFileResult.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <span>

#include "platform/engine/assets/JsonNesting.h"

namespace {

constexpr std::array<std::string_view, 5> kMembers = {"errono", "id", "url", "md5", "info"};

std::optional<std::string> StringMember(const nlohmann::json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// NaN gives 0. The clamp comes before the cast because casting a double outside the int range is
// undefined: 3e9 gives 2147483647, and -2.7 gives -2.
int TruncatedInt(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    return static_cast<int>(std::clamp(t, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

UploadFileResult UploadFileResult::FromTransportError(std::string error) {
    UploadFileResult result;
    result.info = std::move(error);
    return result;
}

UploadFileResult UploadFileResult::FromAnswer(std::string_view body) {
    UploadFileResult result;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    // Must come before the parse, so that a body nested too deep does not reach the parser.
    if (engine::FindJsonNestingPast(bytes)) return result;
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object and leaves at the next check.
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return result;
    for (const auto& [name, value] : answer.items()) {
        std::string lower = name;
        // The lambda takes unsigned char because std::tolower is undefined for negative char
        // values.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(kMembers.begin(), kMembers.end(), lower) == kMembers.end()) continue;
        // Read under the lower-case name, whatever case matched.
        const auto member = answer.find(lower);
        // With both "ID" and "id" present, the lower-case member is simply read twice, with the
        // same outcome.
        if (member == answer.end()) continue;
        if (lower == "errono") {
            result.success = member->is_boolean() && member->get<bool>();
        } else if (lower == "id") {
            if (member->is_number()) result.id = TruncatedInt(member->get<double>());
        } else if (lower == "url") {
            result.url = StringMember(answer, "url");
        } else if (lower == "md5") {
            result.md5 = StringMember(answer, "md5");
        } else {
            result.info = StringMember(answer, "info");
        }
    }
    return result;
}
