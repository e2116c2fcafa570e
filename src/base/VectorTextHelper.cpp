/*
 * Turns vectors into comma-separated text and back, with FloatToString and ParseFloat fixing how
 * one component looks. The parse functions go through ParseParts, which strips spaces, cuts at
 * commas and hands each part to ParseFloat; one bad part drops the whole text to a
 * default-constructed vector. No state is kept between calls.
 */
#include "base/VectorTextHelper.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Parses exactly N comma-separated floats (spaces ignored) into out; false otherwise.
template <size_t N>
bool ParseParts(std::string_view str, float (&out)[N]) {
    if (str.empty()) return false;
    std::string compact;
    compact.reserve(str.size());
    for (const char c : str) {
        if (c != ' ') compact.push_back(c);
    }
    std::string_view rest = compact;
    for (size_t i = 0; i < N; ++i) {
        // For N = 2, "1" fails at part 0 because no comma is found, and "1,2,3" fails at part 1
        // because a comma is left over.
        const size_t comma = rest.find(',');
        const bool last = i + 1 == N;
        // The last part must run to the end; the others must end at a comma.
        if (last != (comma == std::string_view::npos)) return false;
        if (!VectorTextHelper::ParseFloat(rest.substr(0, comma), out[i])) return false;
        if (!last) rest.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

std::string VectorTextHelper::FloatToString(float value) {
    // NaN and the infinities are handled first, as to_chars would write nan and inf; that also
    // leaves the exponent mark as the only e the loop below can meet.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // to_chars is locale-independent; "general" with precision 7 is %.7g without the locale.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

bool VectorTextHelper::ParseFloat(std::string_view text, float& value) {
    // from_chars takes no leading '+'; the invariant float syntax does.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return false;
    float parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character it cannot use, so "1.5x" would pass as 1.5 without
    // the end check; a number outside the float range sets ec. Either failure leaves value as it
    // was.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

std::string VectorTextHelper::Vector2ToString(const engine::Vector2& v2) {
    return FloatToString(v2.x) + "," + FloatToString(v2.y);
}

std::string VectorTextHelper::Vector3ToString(const engine::Vector3& v3) {
    return FloatToString(v3.x) + "," + FloatToString(v3.y) + "," + FloatToString(v3.z);
}

std::string VectorTextHelper::Vector4ToString(const engine::Vector4& v4) {
    return FloatToString(v4.x) + "," + FloatToString(v4.y) + "," + FloatToString(v4.z) + "," + FloatToString(v4.w);
}

engine::Vector2 VectorTextHelper::ParseVector2(std::string_view str) {
    float p[2];
    return ParseParts(str, p) ? engine::Vector2(p[0], p[1]) : engine::Vector2();
}

engine::Vector3 VectorTextHelper::ParseVector3(std::string_view str) {
    float p[3];
    return ParseParts(str, p) ? engine::Vector3(p[0], p[1], p[2]) : engine::Vector3();
}

engine::Vector4 VectorTextHelper::ParseVector4(std::string_view str) {
    float p[4];
    return ParseParts(str, p) ? engine::Vector4(p[0], p[1], p[2], p[3]) : engine::Vector4();
}
