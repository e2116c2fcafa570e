/*
 * Runs the software bloom over a camera's picture in place. OnRenderImage puts settings on the
 * material ahead of the passes that read them, works through temporary images and writes the
 * result into the frame it was given. The working size is shared by all instances, while each
 * holds its own material.
 */
#include "effects/visual/MobileBloom.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/visual/BloomPasses.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Screen.h"

namespace effects {
namespace {

struct WorkingSize {
    int width = 1;
    int height = 1;
};

const WorkingSize& Working() {
    // Computed once, so a later change of screen size has no effect on it. A side of 1080 gives
    // 270; one below 4 would divide to 0 and is raised to 1.
    static const WorkingSize size{std::max(1, engine::Screen::width() / 4), std::max(1, engine::Screen::height() / 4)};
    return size;
}

// The image as a texture (textures keep the bottom row first).
std::shared_ptr<engine::Texture2D> TextureOf(const BloomImage& image) {
    const engine::Frame frame = image.ToFrame();
    auto texture = engine::Texture2D::Create(frame.width, frame.height, engine::TextureFormat::RGBA32);
    if (!texture) return nullptr;
    const size_t row = static_cast<size_t>(frame.width) * 4;
    std::vector<uint8_t> raw(frame.rgba.size());
    // Flips the row order: with 4 rows, row 0 of the frame lands in row 3 of the texture data.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(raw.data() + static_cast<size_t>(frame.height - 1 - y) * row,
                    frame.rgba.data() + static_cast<size_t>(y) * row, row);
    return texture->LoadRawTextureData(raw) ? texture : nullptr;
}

}  // namespace

int MobileBloom::scrWidth() { return Working().width; }
int MobileBloom::scrHeight() { return Working().height; }

engine::Material* MobileBloom::Material() {
    if (bloomShader.empty()) return nullptr;
    if (!material_ || material_->shaderName() != bloomShader) {
        material_ = engine::Material::Create(bloomShader);
        material_->SetName("MobileBloom");
    }
    return material_.get();
}

void MobileBloom::OnRenderImage(engine::Frame& image) {
    engine::Material* material = Material();
    if (material == nullptr || image.empty()) return;
    material->SetFloat("_BlurAmount", BlurAmount);
    material->SetFloat("_FadeAmount", BloomThreshold);
    material->SetFloat("_LuminanceThreshold", LuminanceThreshold);
    const BloomImage source = BloomImage::Of(image);
    // Of returns an empty image when the frame's buffer does not fit its size; leaving here keeps
    // the picture as it was.
    if (source.empty()) return;
    const int w = scrWidth(), h = scrHeight();
    BloomImage bright = BrightPass(source, w, h, *material);
    // Blurring at half size and again on the way up spreads the glow wider, since one pixel here
    // covers about two working pixels each way.
    BloomImage half = BlurPass(bright, std::max(1, w / 2), std::max(1, h / 2), *material);
    // Drops pixels no longer needed before the next image is allocated.
    bright = {};
    BloomImage blurred = BlurPass(half, w, h, *material);
    half = {};
    // CombinePass reads these from the material, so they must be set before the call; the blurred
    // pixels reach it as an argument, not through "_BloomTex".
    material->SetVector("_B_S_C", brigtness_saturation_Contrast);
    material->SetFloat("_BloomAmount", BloomAmount);
    material->SetTexture("_BloomTex", TextureOf(blurred));
    material->SetColor("_BloomColor", BloomColor);
    image = CombinePass(source, blurred, *material).ToFrame();
    // The working texture lives for one picture only.
    material->SetTexture("_BloomTex", nullptr);
}

}  // namespace effects
