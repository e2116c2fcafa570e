#pragma once
// PostProcessProfile: a component holding the settings of the screen effects drawn after the
// scene (bloom, vignette). Each effect's settings are an object of their own type, found by that
// type's name; the passes that draw the effects read them from here each frame. A profile holds
// at most one settings object of each type. Main thread.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Component.h"

namespace engine {

class PostProcessEffectSettings : public Object {
public:
    ~PostProcessEffectSettings() override;
    // The settings' type name ("Bloom"), as GetSetting finds it.
    virtual std::string_view typeName() const = 0;

    bool enabled = true;

protected:
    PostProcessEffectSettings();
};

class Bloom : public PostProcessEffectSettings {
public:
    static constexpr std::string_view kTypeName = "Bloom";
    std::string_view typeName() const override { return kTypeName; }

    float intensity = 0;
    float threshold = 1;   // brightness (gamma space) from which pixels bloom
    float softKnee = 0.5f;  // 0 hard to 1 soft threshold
    float diffusion = 7;   // how far the glow spreads, 1 to 10
    Color color = Color::white();
};

class Vignette : public PostProcessEffectSettings {
public:
    static constexpr std::string_view kTypeName = "Vignette";
    std::string_view typeName() const override { return kTypeName; }

    float intensity = 0;
    float smoothness = 0.2f;
    float roundness = 1;
    Vector2 center{0.5f, 0.5f};
    Color color = Color::black();
};

class PostProcessProfile : public Component {
public:
    PostProcessProfile();
    ~PostProcessProfile() override;

    const std::vector<std::shared_ptr<PostProcessEffectSettings>>& settings() const { return settings_; }
    // The settings whose type has exactly that name; null if the profile has none.
    std::shared_ptr<PostProcessEffectSettings> GetSetting(std::string_view typeName) const;
    template <class T>
    std::shared_ptr<T> GetSetting() const {
        return std::static_pointer_cast<T>(GetSetting(T::kTypeName));
    }
    // The profile's settings of that type, made when it has none; null for an unknown type name.
    std::shared_ptr<PostProcessEffectSettings> AddSettings(std::string_view typeName);
    // False when it had none.
    bool RemoveSettings(std::string_view typeName);
    // Replaces every settings object; false (nothing changed) for a null one or a type given twice.
    bool SetSettings(std::vector<std::shared_ptr<PostProcessEffectSettings>> settings);
    // New settings of the named type ("Bloom", "Vignette"); null for any other name.
    static std::shared_ptr<PostProcessEffectSettings> MakeSettings(std::string_view typeName);

private:
    std::vector<std::shared_ptr<PostProcessEffectSettings>> settings_;
};

}  // namespace engine
