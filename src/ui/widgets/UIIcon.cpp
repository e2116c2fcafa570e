/*
 * Finds an icon's sprite by building the template's name, loading the template and reading the
 * sprite from the component on its root.
 */
#include "ui/widgets/UIIcon.h"

#include <string>

#include "log/Debugger.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/ResourceLoader.h"
#include "ui/widgets/TemplateRoots.h"

namespace ui {

std::shared_ptr<engine::Sprite> UIIcon::GetIcon(std::string_view path) {
    const std::string name = std::string(kIconFolder) + std::string(path) +
                             std::string(engine::AssetTypes::ExtensionOf(engine::GameObjectTemplate::kTypeName));
    const auto root = TemplateRoot(Base::ResourceLoader::Load<engine::GameObjectTemplate>(name));
    // The root can be null, so the component is asked for only when there is one; both misses end
    // in the same warning.
    const auto icon = root ? root->GetComponent<UIIcon>() : nullptr;
    if (!icon) {
        Debugger::LogWarning("no icon " + name);
        return nullptr;
    }
    return icon->sprite;
}

}  // namespace ui
