#pragma once
// MobileBloom: the bloom on a camera's image. For every picture the camera draws, with a shader
// named: the bright pass into a working image of scrWidth x scrHeight (a quarter of the screen,
// taken once per process), blurred into one of half that size and back into one of the working
// size, then combined with the camera's picture. The settings travel on the bloom material
// ("_BlurAmount", "_FadeAmount" = BloomThreshold, "_LuminanceThreshold", then "_B_S_C",
// "_BloomAmount", "_BloomTex" = the last blurred image as a texture, "_BloomColor"), made from the
// shader on first use and made again when the shader changes. Without a shader the picture
// stays as the camera drew it. Main thread.
#include <memory>
#include <string>

#include "platform/engine/assets/Material.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/render/CameraImageEffect.h"
#include "platform/engine/scene/Behaviour.h"

namespace effects {

class MobileBloom : public engine::Behaviour, public engine::CameraImageEffect {
public:
    std::string bloomShader;  // the shader's name; empty: no bloom
    float BloomAmount = 1;
    float BlurAmount = 0;
    float BloomThreshold = 0;  // the fade amount
    float LuminanceThreshold = 0.5f;
    engine::Color BloomColor = engine::Color::white();
    engine::Vector4 brigtness_saturation_Contrast{0, 1, 1, 0};

    // The working size, a quarter of the screen's (at least 1), taken the first time it is asked.
    static int scrWidth();
    static int scrHeight();

    // The material the passes read; null until a picture was worked on with a shader.
    std::shared_ptr<engine::Material> bloomMaterial() const { return material_; }

    void OnRenderImage(engine::Frame& image) override;

private:
    // The material for the current shader, made or made again; null without a shader.
    engine::Material* Material();

    std::shared_ptr<engine::Material> material_;
};

}  // namespace effects
