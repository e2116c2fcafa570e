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

    // The main colour and texture ("_Color", "_MainTex").
    Color color() const { return GetColor("_Color"); }
    void SetColor(const Color& c) { SetColor("_Color", c); }
    std::shared_ptr<Texture2D> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture2D> t) { SetTexture("_MainTex", std::move(t)); }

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
};

}  // namespace engine
