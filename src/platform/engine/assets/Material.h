#pragma once
// A material: a shader's name and the values of its properties (floats, colours, textures, by
// property name such as "_Color" or "_MainTex"). Create(source) copies one, as renderers do when
// an object needs its own instance. Reading a property that was never set gives 0, black or
// null, and HasProperty says which were set.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class Texture2D;

class Material : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "Material";
    static std::shared_ptr<Material> Create(std::string shaderName);
    // A copy of every property, named like the source.
    static std::shared_ptr<Material> Create(const Material& source);
    Material(std::string shaderName, PassKey);
    Material(const Material& source, PassKey);

    const std::string& shaderName() const { return shader_; }
    void SetShaderName(std::string shader) { shader_ = std::move(shader); }

    void SetFloat(const std::string& property, float value) { floats_[property] = value; }
    float GetFloat(const std::string& property) const;
    void SetColor(const std::string& property, const Color& value) { colors_[property] = value; }
    Color GetColor(const std::string& property) const;
    void SetTexture(const std::string& property, std::shared_ptr<Texture2D> texture) { textures_[property] = std::move(texture); }
    std::shared_ptr<Texture2D> GetTexture(const std::string& property) const;
    bool HasProperty(const std::string& property) const;
    // Vector properties ("_ClipRect"); a vector never set reads as zero.
    void SetVector(const std::string& property, const Vector4& value) { vectors_[property] = value; }
    Vector4 GetVector(const std::string& property) const {
        const auto it = vectors_.find(property);
        return it == vectors_.end() ? Vector4() : it->second;
    }
    // A texture property's placement: offset (0, 0) and scale (1, 1) until set.
    void SetTextureOffset(const std::string& property, const Vector2& offset) { offsets_[property] = offset; }
    Vector2 GetTextureOffset(const std::string& property) const {
        const auto it = offsets_.find(property);
        return it == offsets_.end() ? Vector2() : it->second;
    }
    void SetTextureScale(const std::string& property, const Vector2& scale) { scales_[property] = scale; }
    Vector2 GetTextureScale(const std::string& property) const {
        const auto it = scales_.find(property);
        return it == scales_.end() ? Vector2(1, 1) : it->second;
    }

    // The main colour and texture ("_Color", "_MainTex").
    Color color() const { return GetColor("_Color"); }
    void SetColor(const Color& c) { SetColor("_Color", c); }
    std::shared_ptr<Texture2D> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture2D> t) { SetTexture("_MainTex", std::move(t)); }
    Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
    void SetMainTextureOffset(const Vector2& offset) { SetTextureOffset("_MainTex", offset); }
    Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
    void SetMainTextureScale(const Vector2& scale) { SetTextureScale("_MainTex", scale); }

    const std::map<std::string, float>& floats() const { return floats_; }
    const std::map<std::string, Color>& colors() const { return colors_; }
    const std::map<std::string, std::shared_ptr<Texture2D>>& textures() const { return textures_; }

protected:
    void OnDestroyObject() override { textures_.clear(); }

private:
    std::string shader_;
    std::map<std::string, float> floats_;
    std::map<std::string, Color> colors_;
    std::map<std::string, std::shared_ptr<Texture2D>> textures_;
    std::map<std::string, Vector4> vectors_;
    std::map<std::string, Vector2> offsets_;
    std::map<std::string, Vector2> scales_;
};

}  // namespace engine
