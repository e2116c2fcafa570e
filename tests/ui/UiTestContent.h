#pragma once
// Content for the UI tests: small pictures, atlases described as the packer takes them and
// expanded as it packs them, and a game whose package holds one bundle of such assets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/pack/AtlasAssets.h"
#include "base/FileHelper.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/Texture2D.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceTestGame.h"

namespace uitest {

using Assets = std::map<std::string, std::vector<uint8_t>>;

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A PNG of width x height, every pixel of one colour.
inline std::vector<uint8_t> Png(int width, int height, engine::Color color = {1, 1, 1, 1}) {
    auto texture = engine::Texture2D::Create(width, height);
    std::vector<engine::Color> pixels(static_cast<size_t>(width * height), color);
    texture->SetPixels(pixels);
    return texture->EncodeToPNG();
}

// "<folder>/<name>.atlas" over "<folder>/<name>.png" (64 x 32) with 16 x 16 sprites of the names.
inline void AddAtlas(Assets& assets, const std::string& folder, const std::string& name,
                     const std::vector<std::string>& sprites) {
    const std::string texture = folder + "/" + name + ".png";
    assets[texture] = Png(64, 32);
    std::string list;
    for (size_t i = 0; i < sprites.size(); ++i) {
        list += (i ? ", " : "") + std::string(R"({"name": ")") + sprites[i] + R"(", "rect": [)" +
                std::to_string(16 * (i % 4)) + ", " + std::to_string(16 * (i / 4 % 2)) + ", 16, 16]}";
    }
    assets[folder + "/" + name + ".atlas"] = Bytes(R"({"texture": ")" + texture + R"(", "sprites": [)" + list + "]}");
}

// Installs each group of assets as one packaged bundle, found by the group's name (one of its assets).
inline void InstallBundles(testsupport::TestGame& game, const std::vector<std::pair<std::string, Assets>>& groups) {
    Base::NewResourceDatas list;
    for (const auto& [recordName, assets] : groups) {
        engine::AssetBundleBuilder builder(recordName);
        for (const auto& [name, bytes] : assets)
            EXPECT_TRUE(builder.Add("Assets/GameResources/" + name, std::string(engine::AssetTypes::OfFile(name).name), bytes))
                << builder.error();
        const std::vector<uint8_t> built = builder.Build();
        const std::string bundle(built.begin(), built.end());
        testsupport::AddRecord(list, {recordName, bundle, {}, 0, {}}, FileHelper::GetCrc(bundle));
        game.PackageFile(testsupport::FileName(recordName), bundle);
    }
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
    game.Install();
    // The list is read even though the game's essential scenes are not in it.
    Base::ResourceManager::Instance().Init();
}

}  // namespace uitest
