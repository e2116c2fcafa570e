/*
 * Computes bloom on the CPU over float RGBA images. Of turns a byte frame into floats, Resize
 * brings a picture to a pass's target size, BrightPass and BlurPass work on that resized copy, and
 * CombinePass samples the bloom at the source's size before ToFrame goes back to bytes. The passes
 * keep nothing between calls and read the material each time, so a caller must set the values
 * before the pass that reads them.
 */
#include "effects/visual/BloomPasses.h"

#include <algorithm>
#include <cmath>

namespace effects {
namespace {

using engine::Material;

constexpr int kMaxBlurRadius = 32;

// Settings go through here before std::clamp, because NaN compares false with both bounds and
// clamp would return it unchanged.
float Finite(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

float Luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

BloomImage Blank(int width, int height) {
    BloomImage out;
    // A zero or negative side leaves the default image, whose empty() is true; callers test that
    // before touching pixels.
    if (width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    return out;
}

// Each target pixel the average of the source pixels under it (at least one).
BloomImage Resize(const BloomImage& source, int width, int height) {
    BloomImage out = Blank(width, height);
    // With an empty source the zeros from Blank are returned, so alpha is 0 as well as colour.
    if (out.empty() || source.empty()) return out;
    for (int y = 0; y < height; ++y) {
        // Widened to 64 bits so the product cannot overflow int. Shrinking 10 rows to 4, target
        // row 1 starts at 10 / 4 = 2 and ends before 20 / 4 = 5, averaging rows 2 to 4.
        const int sy0 = static_cast<int>(static_cast<long long>(y) * source.height / height);
        // When enlarging, start and end can be the same row; the extra 1 keeps one row in range
        // and the divisor above 0. From 2 rows to 4, target row 0 has start 0 and end 0, raised to
        // 1.
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * source.height / height));
        for (int x = 0; x < width; ++x) {
            const int sx0 = static_cast<int>(static_cast<long long>(x) * source.width / width);
            const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * source.width / width));
            float sum[4] = {};
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    const float* p = &source.rgba[(static_cast<size_t>(sy) * source.width + sx) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            const float n = static_cast<float>((sy1 - sy0) * (sx1 - sx0));
            float* o = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = sum[c] / n;
        }
    }
    return out;
}

// One direction of a box blur with clamped edges, by running sums.
void BoxBlur(BloomImage& image, int radius, bool horizontal) {
    const int length = horizontal ? image.width : image.height;
    const int lines = horizontal ? image.height : image.width;
    // Distance in floats between neighbours along the blur: one pixel within a row, or a whole row
    // when going down a column.
    const size_t step = horizontal ? 4 : static_cast<size_t>(image.width) * 4;
    // Results are written back in place, so the window reads from this copy of the line; otherwise
    // it would mix in pixels already blurred.
    std::vector<float> line(static_cast<size_t>(length) * 4);
    const float n = static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        float* base = &image.rgba[horizontal ? static_cast<size_t>(l) * image.width * 4 : static_cast<size_t>(l) * 4];
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i) * 4 + c] = base[i * step + c];
        const auto at = [&](int i, int c) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1)) * 4 + c]; };
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            // Fills the window around pixel 0. With radius 1 and a line a, b, c, the clamped reads
            // give a + a + b.
            for (int k = -radius; k <= radius; ++k) sum += at(k, c);
            for (int i = 0; i < length; ++i) {
                base[i * step + c] = sum / n;
                // Slides the window one pixel, so the cost per pixel does not grow with the
                // radius. With radius 1, going from pixel 0 to 1 adds pixel 2 and drops pixel -1,
                // which clamps to pixel 0.
                sum += at(i + radius + 1, c) - at(i - radius, c);
            }
        }
    }
}

// Bilinear sample at fractions (u, v) of the image, pixel centres at (i + 0.5) / size.
void Sample(const BloomImage& image, float u, float v, float out[4]) {
    // The half pixel shift puts whole numbers on pixel centres: with width 4, u = 0.125 gives 0,
    // exactly pixel 0, and u = 0.25 gives 0.5, halfway between pixels 0 and 1.
    const float fx = std::clamp(u * image.width - 0.5f, 0.0f, static_cast<float>(image.width - 1));
    const float fy = std::clamp(v * image.height - 0.5f, 0.0f, static_cast<float>(image.height - 1));
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    // At the last column or row the neighbour is the pixel itself, which keeps the read inside the
    // image.
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const float tx = fx - x0, ty = fy - y0;
    const auto px = [&image](int x, int y, int c) { return image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c]; };
    for (int c = 0; c < 4; ++c) {
        const float top = px(x0, y0, c) + (px(x1, y0, c) - px(x0, y0, c)) * tx;
        const float bottom = px(x0, y1, c) + (px(x1, y1, c) - px(x0, y1, c)) * tx;
        out[c] = top + (bottom - top) * ty;
    }
}

}  // namespace

BloomImage BloomImage::Of(const engine::Frame& frame) {
    BloomImage out = Blank(frame.width, frame.height);
    // A frame whose buffer does not match its width and height also becomes an empty image, so the
    // loop below can index both buffers alike.
    if (out.empty() || frame.rgba.size() != out.rgba.size()) return BloomImage{};
    for (size_t i = 0; i < out.rgba.size(); ++i) out.rgba[i] = frame.rgba[i] / 255.0f;
    return out;
}

engine::Frame BloomImage::ToFrame() const {
    engine::Frame frame = engine::Frame::Blank(width, height);
    // Stops at the shorter buffer. Values are clamped before rounding so they fit a byte: 0.5
    // becomes 127.5 and is stored as 128.
    for (size_t i = 0; i < frame.rgba.size() && i < rgba.size(); ++i)
        frame.rgba[i] = static_cast<uint8_t>(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
    return frame;
}

BloomImage BrightPass(const BloomImage& source, int width, int height, const Material& material) {
    BloomImage out = Resize(source, width, height);
    // The upper limit of 0.999 keeps 1 - threshold above 0 for the division below.
    const float threshold = std::clamp(Finite(material.GetFloat("_LuminanceThreshold"), 0.5f), 0.0f, 0.999f);
    const float keep = std::clamp(1.0f - Finite(material.GetFloat("_FadeAmount"), 0.0f), 0.0f, 1.0f);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        float* p = &out.rgba[i];
        const float l = Luminance(p);
        // With threshold 0.5, luminance 0.75 gives 0.25 / 0.375, about 0.67, which brings it down
        // to 0.5, while luminance 1 stays 1. Dividing by l cannot hit 0, since l is above a
        // threshold of at least 0.
        const float factor = l > threshold ? (l - threshold) / (l * (1.0f - threshold)) * keep : 0.0f;
        for (int c = 0; c < 3; ++c) p[c] *= factor;
    }
    return out;
}

BloomImage BlurPass(const BloomImage& source, int width, int height, const Material& material) {
    BloomImage out = Resize(source, width, height);
    if (out.empty()) return out;
    const float amount = std::clamp(Finite(material.GetFloat("_BlurAmount"), 0.0f), 0.0f, static_cast<float>(kMaxBlurRadius));
    // Amount 0 still blurs with radius 1, a box of 3 pixels; amount 32 would give 33 and is held
    // at 32.
    const int radius = std::min(kMaxBlurRadius, 1 + static_cast<int>(std::lround(amount)));
    // Blurring the rows and then the columns of that result gives the average over a square box
    // with far fewer reads.
    BoxBlur(out, radius, true);
    BoxBlur(out, radius, false);
    return out;
}

BloomImage CombinePass(const BloomImage& source, const BloomImage& bloom, const Material& material) {
    BloomImage out = source;
    const engine::Vector4 bsc = material.GetVector("_B_S_C");
    const float brightness = Finite(bsc.x, 0.0f), saturation = Finite(bsc.y, 1.0f), contrast = Finite(bsc.z, 1.0f);
    const float amount = Finite(material.GetFloat("_BloomAmount"), 0.0f);
    const engine::Color tint = material.GetColor("_BloomColor");
    const float tints[3] = {Finite(tint.r, 1.0f), Finite(tint.g, 1.0f), Finite(tint.b, 1.0f)};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            float* p = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
            // Stays zero for an empty bloom, so the sum below adds nothing.
            float glow[4] = {};
            if (!bloom.empty())
                Sample(bloom, (static_cast<float>(x) + 0.5f) / out.width, (static_cast<float>(y) + 0.5f) / out.height, glow);
            // Brightness is added before the luminance is taken, so saturation pulls towards the
            // already brightened grey.
            for (int c = 0; c < 3; ++c) p[c] += brightness;
            const float l = Luminance(p);
            for (int c = 0; c < 3; ++c) {
                // Saturation 0 gives the grey l and 1 leaves the colour alone. Contrast then
                // stretches around 0.5: at contrast 2, 0.7 becomes 0.9. The glow is added last, so
                // neither setting alters it.
                float v = l + (p[c] - l) * saturation;
                v = 0.5f + (v - 0.5f) * contrast;
                p[c] = std::clamp(v + glow[c] * tints[c] * amount, 0.0f, 1.0f);
            }
        }
    return out;
}

}  // namespace effects
