#pragma once
// The bloom's three passes in software, each reading its settings from the bloom material:
//
//   0 bright   each target pixel is the average of the source pixels it covers, kept only above
//              "_LuminanceThreshold": colour * max(0, l - t) / (l * (1 - t)) for luminance l,
//              then scaled by 1 - "_FadeAmount";
//   1 blur     resized the same way, then a separable box blur of radius 1 + "_BlurAmount" pixels
//              (at most 32), edges clamped;
//   2 combine  the source adjusted by "_B_S_C" (x brightness added, y saturation, z contrast
//              around 0.5), plus the bloom image sampled bilinearly, times "_BloomColor", times
//              "_BloomAmount"; clamped to [0, 1]. Alpha stays the source's.
//
// Values that are not finite count as their neutral value, so no pass writes NaN. A pass into an
// empty target gives an empty image; a pass from an empty source gives black.
#include <vector>

#include "platform/engine/assets/Material.h"
#include "platform/engine/render/Frame.h"

namespace effects {

// Linear RGBA in [0, 1], top row first.
struct BloomImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    bool empty() const { return width <= 0 || height <= 0; }
    static BloomImage Of(const engine::Frame& frame);
    engine::Frame ToFrame() const;
};

BloomImage BrightPass(const BloomImage& source, int width, int height, const engine::Material& material);
BloomImage BlurPass(const BloomImage& source, int width, int height, const engine::Material& material);
// An empty bloom image: the source adjusted only.
BloomImage CombinePass(const BloomImage& source, const BloomImage& bloom, const engine::Material& material);

}  // namespace effects
