#pragma once
// UIAtlas: the sprites of one atlas by name. It sits on the root of an atlas object template
// ("UI/Atlas/<atlas>.prefab"), whose `sprites` the content lists; the packer makes such a template
// from an atlas description beside its texture (app/pack/AtlasAssets.h).
//
// The name index `dic` is built from `sprites` on the first lookup (hasinit): empty slots are
// skipped, and a name given twice is an error of the atlas, logged once, the first sprite of the
// name kept. Lookups after that read the index only; change `sprites` and call Rebuild to index the
// new list. Main thread.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/Behaviour.h"

namespace ui {

class UIAtlas : public engine::Behaviour {
public:
    static constexpr std::string_view kAtlasFolder = "UI/Atlas/";

    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    std::unordered_map<std::string, std::shared_ptr<engine::Sprite>> dic;
    bool hasinit = false;

    // The atlas's sprite of that name; null when the atlas has none (the index is built first).
    std::shared_ptr<engine::Sprite> operator[](std::string_view spriteName);
    // Forgets the index; the next lookup builds it from `sprites` again.
    void Rebuild();

    // The sprite `spriteName` of the atlas template "UI/Atlas/" + atlasName + ".prefab", loaded
    // through the resource loader. The bundle keeps one reference for the sprite given out, so it
    // stays loaded while the sprite lives. Null (with a warning naming what is missing) when the
    // atlas cannot be loaded, its root has no UIAtlas, or the atlas has no sprite of that name.
    static std::shared_ptr<engine::Sprite> GetSprite(std::string_view atlasName, std::string_view spriteName);
};

}  // namespace ui
