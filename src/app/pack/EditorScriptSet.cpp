/*
 * Searches the script names for the editor main module first, and only when it is absent parses
 * the Scene assets and walks them for an editor host. The first scene holding one ends the check
 * with a PackError. Content without such a scene passes with or without the scripts.
 */
#include "app/pack/EditorScriptSet.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/pack/ContentFolder.h"
#include "app/pack/ContentJson.h"
#include "app/pack/PackError.h"
#include "editors/EditorComponents.h"
#include "platform/engine/assets/AssetTypes.h"
#include "resources/TextCase.h"

namespace {

// The first editor host the scene's objects hold; empty when none. The walk keeps its own stack.
std::string EditorHostIn(const nlohmann::json& scene) {
    // Holds pointers into `scene`, so nothing is copied, and lives on the heap, so deep nesting
    // does not deepen the call stack. The last child pushed is visited first: of two sibling hosts
    // [A, B], B is returned.
    std::vector<const nlohmann::json*> pending = {&scene};
    while (!pending.empty()) {
        const nlohmann::json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            const auto type = value.find("type");
            if (type != value.end() && type->is_string()) {
                const std::string name = type->get<std::string>();
                if (std::find(editors::kEditorSceneHosts.begin(), editors::kEditorSceneHosts.end(), name) !=
                    editors::kEditorSceneHosts.end()) {
                    return name;
                }
            }
        }
        // Children are entered whatever key holds them, so a host is found at any depth.
        if (value.is_structured())
            for (const auto& child : value) pending.push_back(&child);
    }
    return {};
}

bool HasEditorMain(const ContentFolder& content) {
    const std::string wanted = Base::ToLowerText(editors::kEditorMainScript);
    return std::any_of(content.scripts.begin(), content.scripts.end(),
                       [&](const ContentFile& f) { return Base::ToLowerText(f.name) == wanted; });
}

}  // namespace

void EditorScriptSet::Check(const ContentFolder& content) {
    if (HasEditorMain(content)) return;
    for (const auto& [name, bytes] : content.assets) {
        if (engine::AssetTypes::OfFile(name).name != "Scene") continue;
        const std::string where = std::string(kAssetsFolder) + name;
        const std::string host = EditorHostIn(ParseContentJson(bytes, where));
        if (!host.empty()) {
            throw PackError(where + ": the editor scene's host " + host + " needs the editor script set, whose main module " +
                            std::string(editors::kEditorMainScript) + " the content lacks");
        }
    }
}
