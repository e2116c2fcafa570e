#pragma once
// The UI's pictures: Image draws a sprite (simple, sliced, tiled or filled), RawImage a whole
// texture. Both are graphics (colour, material, raycastTarget); the headless engine keeps what
// they would draw. Main thread.
#include <memory>

#include "platform/engine/ui/Graphic.h"

namespace engine {

class Sprite;
class Texture2D;

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

    Image();
    ~Image() override;

    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    bool preserveAspect = false;
    // A sliced image without its centre is only its border (outlines). The painter still draws
    // sliced images stretched whole, centre included.
    bool fillCenter = true;

    // How much of a filled image shows.
    float fillAmount() const { return fillAmount_; }
    // Clamped to [0, 1]; false (nothing changed) for a value that is not a number.
    bool SetFillAmount(float amount);

    // The rectangle takes the sprite's size in pixels (its anchors meet at anchorMin); nothing
    // without a sprite.
    void SetNativeSize();

private:
    float fillAmount_ = 1.0f;
};

class RawImage : public Graphic {
public:
    RawImage();
    ~RawImage() override;

    std::shared_ptr<Texture2D> texture;

    // The same with the texture's size.
    void SetNativeSize();
};

}  // namespace engine
