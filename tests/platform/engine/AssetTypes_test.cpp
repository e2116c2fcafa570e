// The asset type table: content files typed by their extension as the packer bundles them.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetTypes.h"

namespace engine {
namespace {

TEST(AssetTypes, FilesAreTypedByTheirLastExtensionIgnoringCase) {
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"UI/Logo.png", "Texture2D"},
        {"UI/Photo.JPEG", "Texture2D"},
        {"UI/Button.overrideController", "AnimatorOverrideController"},
        {"UI/Window.prefab", "GameObject"},
        {"Login.scene", "Scene"},
        {"Fonts/Main.OTF", "Font"},
        {"Data/table.bytes", "TextAsset"},
        {"UI/README", "TextAsset"},
        {"UI.prefab/README", "TextAsset"},  // a dot in a folder's name is no extension
        {"UI/Window.prefab.txt", "TextAsset"},
        {".prefab", "GameObject"},
    };
    for (const auto& c : cases) EXPECT_EQ(AssetTypes::OfFile(c.file).name, c.type) << c.file;
    EXPECT_EQ(AssetTypes::ExtensionOf("GameObject"), AssetBundle::kTemplateExtension);
    EXPECT_EQ(AssetTypes::ExtensionOf("Scene"), AssetBundle::kSceneExtension);
    EXPECT_EQ(AssetTypes::ExtensionOf("TextAsset"), "");
    EXPECT_EQ(AssetTypes::Find("Shader"), nullptr);
}

}  // namespace
}  // namespace engine
