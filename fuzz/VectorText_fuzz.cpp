// Vector texts come from scripts and stored data.
//
// What the text form promises, checked for every vector the parsers accept:
//   - the text is the components in order, "," between them, nothing else: no spaces, and each
//     component a float text of at most 7 significant digits (or Infinity, -Infinity, NaN);
//   - it parses back, and the value read is the one printed up to those 7 digits: within one
//     millionth of the original (the decimal is within half a unit of its 7th digit, and the float
//     read is the nearest to that decimal), with the same sign and the same infinities and NaNs.
//
// More digits than 7 cannot come back, so an exact round trip is not part of the promise, and
// neither is a text that prints the same again: "1E+28" reads as the float just below 1e28, which
// prints as "9.999999E+27", and below 1.2E-38 a float holds fewer than 7 digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/VectorTextHelper.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One component's text: a non-finite word, or an optional '-', digits with at most one '.', and an
// optional exponent "E+dd" / "E-dd"; at most 7 significant digits.
bool IsComponentText(std::string_view text) {
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") return true;
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const size_t exponent = text.find('E');
    std::string_view mantissa = text.substr(0, exponent);
    if (exponent != std::string_view::npos) {
        std::string_view power = text.substr(exponent + 1);
        if (power.size() < 2 || (power[0] != '+' && power[0] != '-')) return false;
        power.remove_prefix(1);
        for (const char c : power) {
            if (!IsDigit(c)) return false;
        }
    }
    if (mantissa.empty() || mantissa.front() == '.' || mantissa.back() == '.') return false;
    int points = 0;
    int significant = 0;
    bool leading = true;
    for (const char c : mantissa) {
        if (c == '.') {
            ++points;
            continue;
        }
        if (!IsDigit(c)) return false;
        if (c != '0') leading = false;
        if (!leading) ++significant;
    }
    return points <= 1 && significant <= 7;
}

void CheckComponent(float original, float read) {
    if (std::isnan(original)) {
        Require(std::isnan(read));
        return;
    }
    Require(std::signbit(read) == std::signbit(original));
    if (std::isinf(original)) {
        Require(read == original);
        return;
    }
    const double error = std::fabs(static_cast<double>(read) - static_cast<double>(original));
    Require(error <= 1e-6 * std::fabs(static_cast<double>(original)));
}

// original: the parsed components; text: what they printed as; read: that text parsed again.
void CheckPrinted(const float* original, size_t count, const std::string& text, const float* read) {
    // Exactly count components, split at the commas, each in the component form.
    std::string_view rest = text;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = rest.find(',');
        Require((i + 1 == count) == (comma == std::string_view::npos));
        Require(IsComponentText(rest.substr(0, comma)));
        if (comma != std::string_view::npos) rest.remove_prefix(comma + 1);
        CheckComponent(original[i], read[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const engine::Vector2 v2 = VectorTextHelper::ParseVector2(input);
    const std::string text2 = VectorTextHelper::Vector2ToString(v2);
    const engine::Vector2 r2 = VectorTextHelper::ParseVector2(text2);
    const float in2[] = {v2.x, v2.y}, out2[] = {r2.x, r2.y};
    CheckPrinted(in2, 2, text2, out2);

    const engine::Vector3 v3 = VectorTextHelper::ParseVector3(input);
    const std::string text3 = VectorTextHelper::Vector3ToString(v3);
    const engine::Vector3 r3 = VectorTextHelper::ParseVector3(text3);
    const float in3[] = {v3.x, v3.y, v3.z}, out3[] = {r3.x, r3.y, r3.z};
    CheckPrinted(in3, 3, text3, out3);

    const engine::Vector4 v4 = VectorTextHelper::ParseVector4(input);
    const std::string text4 = VectorTextHelper::Vector4ToString(v4);
    const engine::Vector4 r4 = VectorTextHelper::ParseVector4(text4);
    const float in4[] = {v4.x, v4.y, v4.z, v4.w}, out4[] = {r4.x, r4.y, r4.z, r4.w};
    CheckPrinted(in4, 4, text4, out4);
    return 0;
}
