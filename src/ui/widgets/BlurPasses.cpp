/*
 * Softens a picture on the CPU by averaging bilinear samples. BlurDown picks the target size and
 * chains calls of FourTapPass, each reading the texture the one before returned, so the first pass
 * does the shrinking and the later ones spread the colours at the reduced size. A null from any
 * pass ends the chain and becomes the result.
 */
#include "ui/widgets/BlurPasses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Texture2D.h"

namespace ui {
namespace {

constexpr int kTaps[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
constexpr int kMaxRate = 16;

}  // namespace

std::shared_ptr<engine::Texture2D> FourTapPass(const engine::Texture2D& source, int width, int height, float spread) {
    if (source.empty()) return nullptr;
    auto target = engine::Texture2D::Create(width, height);
    if (!target) return nullptr;
    target->SetWrapMode(engine::TextureWrapMode::Clamp);
    // A NaN spread would pass through the clamps below into the sampler; 0 puts all four taps on
    // the pixel's centre.
    if (!std::isfinite(spread)) spread = 0;
    // The spread counts texels of the source, not of the target. For a source 4 wide tu is 0.25
    // and uMin 0.125, so a tap at -0.1 reads 0.125.
    const float tu = 1.0f / static_cast<float>(source.width());
    const float tv = 1.0f / static_cast<float>(source.height());
    // Texel centres of the edge rows and columns: a tap beyond them reads the edge.
    const float uMin = 0.5f * tu, uMax = 1.0f - 0.5f * tu;
    const float vMin = 0.5f * tv, vMax = 1.0f - 0.5f * tv;
    std::vector<engine::Color> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            engine::Color sum(0, 0, 0, 0);
            for (const auto& tap : kTaps) {
                const float su = std::clamp(u + static_cast<float>(tap[0]) * spread * tu, uMin, uMax);
                const float sv = std::clamp(v + static_cast<float>(tap[1]) * spread * tv, vMin, vMax);
                const engine::Color c = source.GetPixelBilinear(su, sv);
                sum = engine::Color(sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a);
            }
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                engine::Color(sum.r * 0.25f, sum.g * 0.25f, sum.b * 0.25f, sum.a * 0.25f);
        }
    }
    target->SetPixels(pixels);
    target->Apply();
    return target;
}

std::shared_ptr<engine::Texture2D> BlurDown(const engine::Texture2D& source, int rate, int iterations, float spread,
                                            engine::Material* material) {
    // Checked before the shifts, which are undefined for a negative count or one as wide as the
    // int.
    if (source.empty() || rate < 0 || rate > kMaxRate) return nullptr;
    // At rate 3 a side of 100 becomes 12; a side of 4 would become 0 and is lifted to 1.
    const int width = std::max(1, source.width() >> rate);
    const int height = std::max(1, source.height() >> rate);
    if (material) material->SetFloat("_BlurOffset", 1.0f);
    auto current = FourTapPass(source, width, height, 1.0f);
    for (int i = 0; current && i < iterations; ++i) {
        // With spread 0.6 and three iterations s runs 0.5, 1.1, 1.7.
        const float s = spread * static_cast<float>(i) + 0.5f;
        if (material) material->SetFloat("_BlurOffset", s);
        current = FourTapPass(*current, width, height, s);
    }
    return current;
}

}  // namespace ui
