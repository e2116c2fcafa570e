#pragma once
// SpriteRenderer: draws a sprite as a flat rectangle in the object's x-y plane, tinted by
// `color` and mirrored by flipX / flipY. In Simple mode the rectangle is the sprite's own size in
// world units (its rectangle over its pixels per unit), placed by its pivot; in Sliced and Tiled
// mode it is `size`, around the same pivot. Main thread.
#include <array>
#include <memory>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/renderers/Renderer.h"

namespace engine {

class Sprite;

class SpriteRenderer : public Renderer {
public:
    enum class DrawMode { Simple = 0, Sliced = 1, Tiled = 2 };

    SpriteRenderer();
    ~SpriteRenderer() override;

    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;
    DrawMode drawMode = DrawMode::Simple;
    Vector2 size{1, 1};  // Sliced and Tiled only

    // The drawn rectangle's size in the object's units: the sprite's for Simple, else `size`;
    // zero without a sprite in Simple mode.
    Vector2 drawnSize() const;
    // Where the sprite's bottom-left, top-left, top-right and bottom-right corners land in world
    // space, flipping included (a flip mirrors them about the pivot): a drawing layer maps the
    // sprite's rectangle onto these four points. Zero without a transform.
    std::array<Vector3, 4> WorldCorners() const;
};

}  // namespace engine
