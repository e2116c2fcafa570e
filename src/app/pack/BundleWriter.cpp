#include "app/pack/BundleWriter.h"

#include <map>

#include "app/pack/BundlePlanner.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "resources/TextCase.h"

std::string BundleWriter::AssetTypeOf(const std::string& name) {
    static const std::map<std::string, std::string> kTypes = {
        {".png", "Texture2D"},
        {".jpg", "Texture2D"},
        {".jpeg", "Texture2D"},
        {".prefab", "GameObject"},
        {".scene", "Scene"},
        {".mat", "Material"},
        {".anim", "AnimationClip"},
        {".controller", "RuntimeAnimatorController"},
        {".overridecontroller", "AnimatorOverrideController"},
        {".mesh", "Mesh"},
        {".sprite", "Sprite"},
        {".ttf", "Font"},
        {".otf", "Font"},
    };
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "TextAsset";
    const auto it = kTypes.find(Base::ToLowerText(name.substr(dot)));
    return it == kTypes.end() ? "TextAsset" : it->second;
}

bool BundleWriter::IsJsonType(const std::string& type) {
    return type != "TextAsset" && type != "Texture2D" && type != "Font";
}

std::vector<uint8_t> BundleWriter::Build(const ContentFolder& content, const PlannedResource& bundle) {
    engine::AssetBundleBuilder builder(bundle.name);
    for (const auto& asset : bundle.assets) {
        if (!builder.Add(std::string(kAssetsFolder) + asset, AssetTypeOf(asset), content.assets.at(asset))) {
            throw PackError(std::string(kAssetsFolder) + asset + ": " + builder.error());
        }
    }
    std::vector<uint8_t> bytes = builder.Build();
    if (bytes.empty()) throw PackError("bundle \"" + bundle.name + "\": " + builder.error());
    return bytes;
}
