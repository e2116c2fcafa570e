#pragma once
// VectorTextHelper: 2-, 3- and 4-component vectors to and from their short text form, which the
// scripts use to store vectors as text.
//
// Text form: the components separated by "," without spaces, each in the engine's default float
// text: up to 7 significant digits, "." as the decimal point, no trailing zeros, exponents as
// "1E-05" / "1E+08" (the same switch points as printf's %.7G), "Infinity", "-Infinity", "NaN".
// Parsing is culture-invariant; anything but exactly the vector's number of floats gives zero.
#include <string>
#include <string_view>

#include "platform/engine/core/Vector.h"

class VectorTextHelper {
public:
    VectorTextHelper() = delete;

    static std::string Vector2ToString(const engine::Vector2& v2);
    static std::string Vector3ToString(const engine::Vector3& v3);
    static std::string Vector4ToString(const engine::Vector4& v4);

    // All spaces are removed, the text is split at ","; exactly the vector's number of parts, each
    // a whole float, gives those values; everything else (also an empty text) the zero vector.
    static engine::Vector2 ParseVector2(std::string_view str);
    static engine::Vector3 ParseVector3(std::string_view str);
    static engine::Vector4 ParseVector4(std::string_view str);

    // One component in the text form, and its parser (false unless the whole text is one float).
    static std::string FloatToString(float value);
    static bool ParseFloat(std::string_view text, float& value);
};
