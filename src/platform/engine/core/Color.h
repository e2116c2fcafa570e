#pragma once
// Colours as the engine hands them out: Color with float channels (0 to 1 for pictures, not
// clamped by arithmetic) and Color32 with byte channels, as textures store them.
#include <cmath>
#include <cstdint>

namespace engine {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    // Channel by channel.
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }

    // t clamped to [0, 1].
    static constexpr Color Lerp(const Color& from, const Color& to, float t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return from + (to - from) * t;
    }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

constexpr Color operator*(float s, const Color& c) { return c * s; }

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr Color32() = default;
    constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color32&) const = default;

    // Each channel clamped to [0, 1] and rounded to the nearest byte value.
    static Color32 From(const Color& c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }
    constexpr Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

private:
    static uint8_t ToByte(float v) {
        // NaN counts as 0 so that a bad colour never turns into an arbitrary byte.
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        return static_cast<uint8_t>(std::lround(v * 255.0f));
    }
};

}  // namespace engine
