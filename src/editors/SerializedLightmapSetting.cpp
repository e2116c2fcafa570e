/*
 * Builds lightmap entries from three optional texture lists and hands them, with the mode, to the
 * engine's global settings once at start.
 */
#include "editors/SerializedLightmapSetting.h"

#include <algorithm>

namespace editors {
namespace {

size_t SizeOf(const SerializedLightmapSetting::Textures& textures) { return textures ? textures->size() : 0; }

std::shared_ptr<engine::Texture2D> At(const SerializedLightmapSetting::Textures& textures, size_t i) {
    return i < SizeOf(textures) ? (*textures)[i] : nullptr;
}

}  // namespace

std::vector<engine::LightmapData> SerializedLightmapSetting::Entries() const {
    // With three color textures, two direction textures and no shadow list, n is 3 and entry 2
    // holds a color texture alone.
    const size_t n = std::max({SizeOf(lightmapColor), SizeOf(lightmapDir), SizeOf(shadowMask)});
    std::vector<engine::LightmapData> entries(n);
    for (size_t i = 0; i < n; ++i) entries[i] = {At(lightmapColor, i), At(lightmapDir, i), At(shadowMask, i)};
    return entries;
}

bool SerializedLightmapSetting::SetModeValue(int value) {
    // Checked before the cast, because a cast would accept any number; a refused value leaves mode
    // as it was.
    if (value != static_cast<int>(engine::LightmapsMode::NonDirectional) &&
        value != static_cast<int>(engine::LightmapsMode::CombinedDirectional)) {
        return false;
    }
    mode = static_cast<engine::LightmapsMode>(value);
    return true;
}

void SerializedLightmapSetting::Start() {
    engine::LightmapSettings::SetLightmapsMode(mode);
    engine::LightmapSettings::SetLightmaps(Entries());
    // Last, because the mode and the lists are read from this component.
    engine::Object::Destroy(this);
}

}  // namespace editors
