/*
 * Parses each scene and object template and checks it against the registered component types,
 * skipping other assets unparsed. The first fault ends the check as a PackError led by the asset's
 * path. Registration has to come first, or the check would meet types the registry does not hold
 * yet.
 */
#include "app/pack/ObjectTreeValidation.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/pack/ContentFolder.h"
#include "app/pack/ContentJson.h"
#include "app/pack/PackError.h"
#include "editors/EditorBindings.h"
#include "launch/GameClientLua.h"
#include "launch/GameLaunch.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/ObjectTreeCheck.h"

namespace {

// Every component type a running client knows, registered once per process.
void RegisterClientComponentTypes() {
    // The initializer of a local static runs once, even when threads arrive together, so repeated
    // checks do not register again.
    static const bool registered = [] {
        GameLaunch::RegisterComponents();
        InstallGameClientApi();
        editors::InstallEditors();
        return true;
    }();
    (void)registered;
}

}  // namespace

void ObjectTreeValidation::Check(const ContentFolder& content) {
    RegisterClientComponentTypes();
    for (const auto& [name, bytes] : content.assets) {
        const std::string_view type = engine::AssetTypes::OfFile(name).name;
        const bool scene = type == "Scene";
        // The template type's name is looked up from its extension, so it follows the asset type
        // table.
        if (!scene && type != engine::AssetTypes::OfFile(engine::AssetBundle::kTemplateExtension).name) continue;
        const std::string where = std::string(kAssetsFolder) + name;
        const nlohmann::json doc = ParseContentJson(bytes, where);
        if (!doc.is_object()) throw PackError(where + ": must be a JSON object");
        // An empty string means that no fault was found.
        if (const std::string wrong = engine::CheckObjectTreeDocument(doc, scene); !wrong.empty())
            throw PackError(where + ": " + wrong);
    }
}
