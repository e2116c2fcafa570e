/*
 * Keeps one process-wide mode and lightmap list in a function-local static, built on first use,
 * which the accessors read and replace without locking.
 */
#include "platform/engine/lighting/LightmapSettings.h"

namespace engine {
namespace {

struct State {
    LightmapsMode mode = LightmapsMode::NonDirectional;
    std::vector<LightmapData> lightmaps;
};

State& Current() {
    static State state;
    return state;
}

}  // namespace

LightmapsMode LightmapSettings::lightmapsMode() { return Current().mode; }
void LightmapSettings::SetLightmapsMode(LightmapsMode mode) { Current().mode = mode; }
// Refers to the live list, so a later SetLightmaps changes what the caller still holds.
const std::vector<LightmapData>& LightmapSettings::lightmaps() { return Current().lightmaps; }
void LightmapSettings::SetLightmaps(std::vector<LightmapData> lightmaps) { Current().lightmaps = std::move(lightmaps); }

}  // namespace engine
