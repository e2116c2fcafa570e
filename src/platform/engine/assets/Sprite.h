#pragma once
// A sprite: a rectangle of a texture drawn as a picture, with its pivot and its pixels per world
// unit. The rectangle is in the texture's pixels, origin at the bottom left (as textures are
// stored); the pivot is relative to the rectangle (0,0 bottom left, 0.5,0.5 the centre).
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/core/Object.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class Texture2D;

struct SpriteRect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const SpriteRect&) const = default;
};

class Sprite : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "Sprite";
    // Null (logged) without a texture, for an empty rectangle, one outside the texture or a
    // pixels-per-unit value that is not positive.
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture2D> texture, const SpriteRect& rect,
                                          const Vector2& pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f);
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, const SpriteRect& rect, const Vector2& pivot,
           float pixelsPerUnit, PassKey);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const SpriteRect& rect() const { return rect_; }
    const Vector2& pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // The size in world units.
    Vector2 bounds() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }

protected:
    void OnDestroyObject() override { texture_.reset(); }

private:
    std::shared_ptr<Texture2D> texture_;
    SpriteRect rect_;
    Vector2 pivot_;
    float pixelsPerUnit_;
};

}  // namespace engine
