#pragma once
// The blur of a picture in software, as the blur shader runs it: four bilinear taps per target
// pixel at (-s, -s), (-s, s), (s, s), (s, -s) texels of the source around the pixel's centre,
// averaged. Taps past the edges read the edge (whatever the source's wrap mode), so a blurred
// picture does not bleed in from its opposite side.
//
// BlurDown(source, rate, iterations, spread): one pass at s = 1 into a picture of the source's
// size / 2^rate on each side (at least 1 pixel), then `iterations` passes at that size with
// s = spread * i + 0.5 (i = 0, 1, ...). The result is a new texture (clamped, RGBA), the caller's.
// Null for an empty source or a rate outside 0 ... 16. Any thread, one source at a time.
#include <memory>

namespace engine {
class Material;
class Texture2D;
}  // namespace engine

namespace ui {

std::shared_ptr<engine::Texture2D> FourTapPass(const engine::Texture2D& source, int width, int height, float spread);
// With `material` given, each pass leaves its spread there as "_BlurOffset", as the shader reads it.
std::shared_ptr<engine::Texture2D> BlurDown(const engine::Texture2D& source, int rate, int iterations, float spread,
                                            engine::Material* material = nullptr);

}  // namespace ui
