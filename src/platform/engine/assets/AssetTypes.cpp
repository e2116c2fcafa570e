/*
 * Holds the one table of asset types and answers look-ups by type name or by file extension with
 * linear scans over it. The table is built on first use and never changes afterwards, so the
 * pointers, references and views handed out stay valid while the program runs. Row order carries
 * meaning: the first row is the fallback for unrecognised files.
 */
#include "platform/engine/assets/AssetTypes.h"

#include <cctype>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetDecoders.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/TimelineAsset.h"
#include "platform/engine/core/AssetType.h"

namespace engine {
namespace {

// A new asset type needs a row here and a decoder. TextAsset must stay first, because OfFile()
// falls back to front().
const std::vector<AssetTypeInfo>& Table() {
    using E = AssetEntry;
    // A function-local static is initialised once even when several threads call together, and
    // does not depend on the start-up order of other files' globals.
    static const std::vector<AssetTypeInfo> table = {
        {AssetTypeName<TextAsset>(), {}, E::Bytes, &decoders::TextAsset},
        {AssetTypeName<Font>(), {".ttf", ".otf"}, E::Bytes, &decoders::Font},
        {AssetTypeName<Texture2D>(), {".png", ".jpg", ".jpeg"}, E::Bytes, &decoders::Texture2D},
        {AssetTypeName<Sprite>(), {".sprite"}, E::Json, &decoders::Sprite},
        {AssetTypeName<Material>(), {".mat"}, E::Json, &decoders::Material},
        {AssetTypeName<Mesh>(), {".mesh"}, E::Json, &decoders::Mesh},
        {AssetTypeName<AnimationClip>(), {".anim"}, E::Json, &decoders::AnimationClip},
        {AssetTypeName<RuntimeAnimatorController>(), {".controller"}, E::Json, &decoders::RuntimeAnimatorController},
        {AssetTypeName<AnimatorOverrideController>(), {".overridecontroller"}, E::Json,
         &decoders::AnimatorOverrideController},
        {AssetTypeName<GameObjectTemplate>(), {AssetBundle::kTemplateExtension}, E::Json, &decoders::GameObject},
        {"Scene", {AssetBundle::kSceneExtension}, E::Json, &decoders::Scene},
        {TimelineAsset::kTypeName, {".timeline"}, E::Json, &decoders::Timeline, &TimelineAsset::Check},
    };
    return table;
}

// ".png" from "UI/Logo.PNG", lower-cased; empty when the last path segment has no dot.
std::string LowerExtension(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has its dot at 2 and its
    // slash at 4, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(fileName.substr(dot));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

const std::vector<AssetTypeInfo>& AssetTypes::All() { return Table(); }

const AssetTypeInfo* AssetTypes::Find(std::string_view name) {
    for (const AssetTypeInfo& type : Table())
        if (type.name == name) return &type;
    return nullptr;
}

const AssetTypeInfo& AssetTypes::OfFile(std::string_view fileName) {
    const std::string ext = LowerExtension(fileName);
    // Only the part after the last dot decides: "a.png.txt" is looked up as ".txt", matches no row
    // and becomes a TextAsset.
    if (!ext.empty()) {
        for (const AssetTypeInfo& type : Table())
            for (const std::string_view e : type.extensions)
                if (e == ext) return type;
    }
    return Table().front();
}

std::string_view AssetTypes::ExtensionOf(std::string_view name) {
    const AssetTypeInfo* type = Find(name);
    // With several extensions the first wins: Texture2D gives ".png", not ".jpg".
    return type == nullptr || type->extensions.empty() ? std::string_view() : type->extensions.front();
}

}  // namespace engine
