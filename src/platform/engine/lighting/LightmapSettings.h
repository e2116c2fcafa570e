#pragma once
// LightmapSettings: the baked lighting of the loaded scenes, as the engine keeps it for the whole
// process: a mode and the lightmap entries (colour, direction and shadow-mask textures, any of
// which may be missing). The headless engine draws nothing with them; it keeps what a scene
// installed. Main thread only.
#include <memory>
#include <vector>

namespace engine {

class Texture2D;

enum class LightmapsMode : int { NonDirectional = 0, CombinedDirectional = 1 };

struct LightmapData {
    std::shared_ptr<Texture2D> lightmapColor;
    std::shared_ptr<Texture2D> lightmapDir;
    std::shared_ptr<Texture2D> shadowMask;
};

class LightmapSettings {
public:
    LightmapSettings() = delete;

    static LightmapsMode lightmapsMode();
    static void SetLightmapsMode(LightmapsMode mode);
    static const std::vector<LightmapData>& lightmaps();
    static void SetLightmaps(std::vector<LightmapData> lightmaps);
};

}  // namespace engine
