// The small asset classes' out-of-line parts: validation and property look-ups.
#include <cmath>
#include <string>

#include "platform/engine/core/Console.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"

namespace engine {

// Refuses bad input with a logged reason and null, so a Sprite made here has a texture and a
// rectangle of positive size within it. The name is moved only at the end, since the messages need
// it.
std::shared_ptr<Sprite> Sprite::Create(std::string name, std::shared_ptr<Texture2D> texture, const SpriteRect& rect,
                                       const Vector2& pivot, float pixelsPerUnit) {
    if (!texture) {
        Console::LogError("Sprite '" + name + "': no texture");
        return nullptr;
    }
    // Written as what must hold, so a NaN in the rectangle fails too. Touching the edge is
    // allowed: on a texture 64 wide, x 32 with width 32 ends at 64 and passes, while x 33 ends at
    // 65 and fails.
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                        rect.x + rect.width <= static_cast<float>(texture->width()) &&
                        rect.y + rect.height <= static_cast<float>(texture->height());
    if (!inside) {
        Console::LogError("Sprite '" + name + "': the rectangle does not lie inside its " +
                          std::to_string(texture->width()) + " x " + std::to_string(texture->height()) + " texture");
        return nullptr;
    }
    // The negated comparison catches NaN as well as zero and negative values; isfinite then rules
    // out infinity.
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit) || !std::isfinite(pivot.x) || !std::isfinite(pivot.y)) {
        Console::LogError("Sprite '" + name + "': pixels per unit must be positive and the pivot finite");
        return nullptr;
    }
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, pivot, pixelsPerUnit, PassKey{});
}

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, const SpriteRect& rect, const Vector2& pivot,
               float pixelsPerUnit, PassKey)
    : Object(std::move(name)), texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit) {}

std::shared_ptr<Material> Material::Create(std::string shaderName) {
    return std::make_shared<Material>(std::move(shaderName), PassKey{});
}

std::shared_ptr<Material> Material::Create(const Material& source) { return std::make_shared<Material>(source, PassKey{}); }

Material::Material(std::string shaderName, PassKey) : shader_(std::move(shaderName)) {}

// Copies the name, shader and property maps, so later changes to one material's properties do not
// reach the other. The textures themselves are shared, not duplicated. A property map added to the
// class must be added to this list too, or copies lose it silently.
Material::Material(const Material& source, PassKey)
    : Object(source.name()),
      shader_(source.shader_),
      floats_(source.floats_),
      colors_(source.colors_),
      textures_(source.textures_),
      vectors_(source.vectors_),
      offsets_(source.offsets_),
      scales_(source.scales_) {}

// An unset property reads as 0, the same as a stored 0; HasProperty() tells them apart.
float Material::GetFloat(const std::string& property) const {
    const auto it = floats_.find(property);
    return it == floats_.end() ? 0.0f : it->second;
}

// An unset colour reads as black.
Color Material::GetColor(const std::string& property) const {
    const auto it = colors_.find(property);
    return it == colors_.end() ? Color::black() : it->second;
}

std::shared_ptr<Texture2D> Material::GetTexture(const std::string& property) const {
    const auto it = textures_.find(property);
    return it == textures_.end() ? nullptr : it->second;
}

// Entries in offsets_ and scales_ alone do not make a property count as present.
bool Material::HasProperty(const std::string& property) const {
    return floats_.count(property) > 0 || colors_.count(property) > 0 || textures_.count(property) > 0 ||
           vectors_.count(property) > 0;
}

// Returns the first problem found, or an empty string. Uv and colors may be left out, but when
// present need one entry per vertex. A mesh with nothing in it passes.
std::string Mesh::Validate() const {
    if (!uv.empty() && uv.size() != vertices.size()) return "uv has " + std::to_string(uv.size()) + " entries for " +
                                                             std::to_string(vertices.size()) + " vertices";
    if (!colors.empty() && colors.size() != vertices.size())
        return "colors has " + std::to_string(colors.size()) + " entries for " + std::to_string(vertices.size()) +
               " vertices";
    if (triangles.size() % 3 != 0) return "the triangle list is not a multiple of 3";
    // Valid indices run from 0 to the vertex count less one: with 4 vertices, index 4 is refused.
    // The negative test comes first, so the cast sees only values it keeps unchanged.
    for (int index : triangles)
        if (index < 0 || static_cast<size_t>(index) >= vertices.size())
            return "triangle index " + std::to_string(index) + " is out of range";
    return {};
}

}  // namespace engine
