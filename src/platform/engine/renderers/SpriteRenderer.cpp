/*
 * Works out where a sprite's rectangle lies in the world: drawnSize gives its extent, and
 * WorldCorners places that about the pivot, mirrors it and puts each corner through the transform.
 */
#include "platform/engine/renderers/SpriteRenderer.h"

#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

SpriteRenderer::SpriteRenderer() = default;
SpriteRenderer::~SpriteRenderer() = default;

Vector2 SpriteRenderer::drawnSize() const {
    if (drawMode != DrawMode::Simple) return size;
    return sprite ? sprite->bounds() : Vector2{};
}

std::array<Vector3, 4> SpriteRenderer::WorldCorners() const {
    const auto t = transform();
    if (!t) return {};
    const Vector2 s = drawnSize();
    const Vector2 pivot = sprite ? sprite->pivot() : Vector2{0.5f, 0.5f};
    // Flipping mirrors about the pivot, the object's origin.
    float x0 = -pivot.x * s.x, y0 = -pivot.y * s.y;
    float x1 = x0 + s.x, y1 = y0 + s.y;
    // With width 2 and pivot x 0.25, x0 is -0.5 and x1 is 1.5; flipped they become 0.5 and -1.5,
    // so x0 still stands for the sprite's left edge.
    if (flipX) x0 = -x0, x1 = -x1;
    if (flipY) y0 = -y0, y1 = -y1;
    return {t->TransformPoint({x0, y0, 0}), t->TransformPoint({x0, y1, 0}), t->TransformPoint({x1, y1, 0}),
            t->TransformPoint({x1, y0, 0})};
}

}  // namespace engine
