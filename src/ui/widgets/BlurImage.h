#pragma once
// BlurImage: a background that shows a blurred copy of a picture (BlurPasses.h), in place of
// the sharp one.
//
// SetTexture(texture, doColor): with a texture, blur it; without doColor show rawimageCD with
// the blurred copy and hide rawimage; with doColor, fade a copy of rimgForFade (made beside it)
// in from transparent over kFadeSeconds showing the blurred copy, then do the same and remove the
// copy. Without a texture: clear and hide rawimageCD and show rawimage. The blur shares one
// material made from blurShader on first use; disabling any BlurImage lets it go, and the next
// blur makes it again. Main thread.
#include <memory>
#include <string>

#include "platform/engine/scene/Behaviour.h"

namespace engine {
class Material;
class RawImage;
class Texture2D;
}  // namespace engine

namespace ui {

class BlurImage : public engine::Behaviour {
public:
    static constexpr float kFadeSeconds = 0.5f;

    std::shared_ptr<engine::Texture2D> mTexture;  // the last picture given, for scripts
    std::weak_ptr<engine::RawImage> rawimage;
    std::weak_ptr<engine::RawImage> rawimageCD;
    std::weak_ptr<engine::RawImage> rimgForFade;
    int iterations = 3;
    int rate = 3;
    float blurSpread = 0.6f;
    std::string blurShader = "Hidden/Blur";

    void SetTexture(const std::shared_ptr<engine::Texture2D>& texture, bool doColor);
    // The blurred copy; null for a missing or empty texture.
    std::shared_ptr<engine::Texture2D> DrawTexture(const std::shared_ptr<engine::Texture2D>& texture);

    // The material every BlurImage blurs with; null until the first blur.
    static const std::shared_ptr<engine::Material>& SharedMaterial();

protected:
    void OnDisable() override;

private:
    void ShowBlurred(const std::shared_ptr<engine::Texture2D>& blurred);
};

}  // namespace ui
