/*
 * Finds sprites by atlas and sprite name. GetSprite loads the atlas template, reads the UIAtlas on
 * its built root and asks operator[] for the sprite, which fills a name table on first use.
 */
#include "ui/widgets/UIAtlas.h"

#include "log/Debugger.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "ui/widgets/TemplateRoots.h"

namespace ui {

// The table is built once, so later changes to sprites stay unseen until Rebuild clears it.
std::shared_ptr<engine::Sprite> UIAtlas::operator[](std::string_view spriteName) {
    if (!hasinit) {
        dic.clear();
        for (const auto& sprite : sprites) {
            if (engine::IsNullOrDestroyed(sprite)) continue;
            // emplace keeps the entry already there, so the first of two sprites with one name
            // wins.
            if (!dic.emplace(sprite->name(), sprite).second)
                Debugger::LogError("atlas " + name() + " holds the sprite " + sprite->name() + " twice");
        }
        hasinit = true;
    }
    const auto it = dic.find(std::string(spriteName));
    // A null here means an unknown name; GetSprite turns it into a warning.
    return it == dic.end() ? nullptr : it->second;
}

void UIAtlas::Rebuild() {
    hasinit = false;
    dic.clear();
}

std::shared_ptr<engine::Sprite> UIAtlas::GetSprite(std::string_view atlasName, std::string_view spriteName) {
    const std::string path = std::string(kAtlasFolder) + std::string(atlasName) +
                             std::string(engine::AssetTypes::ExtensionOf(engine::GameObjectTemplate::kTypeName));
    std::string key;
    const auto atlasTemplate = Base::ResourceLoader::LoadAtlas<engine::GameObjectTemplate>(path, key);
    if (!atlasTemplate) {
        Debugger::LogWarning("no atlas " + path);
        return nullptr;
    }
    const auto root = TemplateRoot(atlasTemplate);
    const auto atlas = root ? root->GetComponent<UIAtlas>() : nullptr;
    if (!atlas) {
        Debugger::LogWarning("atlas " + path + " has no UIAtlas on its root");
        return nullptr;
    }
    auto sprite = (*atlas)[spriteName];
    if (!sprite) {
        Debugger::LogWarning("atlas " + path + " has no sprite " + std::string(spriteName));
        return nullptr;
    }
    // Reached only with a sprite in hand, so failed lookups add no reference under the key.
    Base::ResourceManager::Instance().AddResourceReference(key, sprite);
    return sprite;
}

}  // namespace ui
