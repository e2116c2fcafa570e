#pragma once
// SerializedLightmapSetting: restores a stage scene's baked lighting when the scene opens. Before
// its first frame it sets the lightmaps mode, installs one lightmap entry per index of the longest
// of its three texture lists (entry i takes element i of each list that has one; a list the scene
// did not give counts as empty), then removes itself. Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/lighting/LightmapSettings.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {
class Texture2D;
}

namespace editors {

class SerializedLightmapSetting : public engine::Behaviour {
public:
    using Textures = std::optional<std::vector<std::shared_ptr<engine::Texture2D>>>;

    Textures lightmapColor;
    Textures lightmapDir;
    Textures shadowMask;
    engine::LightmapsMode mode = engine::LightmapsMode::NonDirectional;

    // The mode as scenes give it (0 non-directional, 1 combined directional); false for another.
    int modeValue() const { return static_cast<int>(mode); }
    bool SetModeValue(int value);

    // The entries the lists make, as installed.
    std::vector<engine::LightmapData> Entries() const;

protected:
    void Start() override;
};

}  // namespace editors
