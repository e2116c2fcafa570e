// Loading a scene's walk map from the game's resources.
#include "log/Debugger.h"
#include "platform/engine/assets/TextAsset.h"
#include "resources/ResourceLoader.h"
#include "world/MapData.h"

// The name carries the extension, so scene "Town" is looked up as "Scene/MapData/Town.bytes".
std::shared_ptr<MapData> MapData::LoadMap(const std::string& sceneName) {
    const std::string name = std::string(kResourceFolder) + sceneName + ".bytes";
    const auto asset = Base::ResourceLoader::Load<engine::TextAsset>(name);
    if (!asset) return nullptr;
    const auto& bytes = asset->bytes();
    // The view only borrows the asset's bytes, so `asset` has to stay alive until ReadMapData has
    // returned its own MapData.
    auto map = ReadMapData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!map) {
        Debugger::LogWarning("MapData.LoadMap: " + name + " is not a walk map: " + map.message());
        return nullptr;
    }
    return std::make_shared<MapData>(std::move(*map));
}
