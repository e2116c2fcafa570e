// zorv pack refuses templates and scenes whose components the client would not know: an unknown
// component type, a field the type does not have, or a value of the wrong kind, each named with
// its file and object. The same content with every effect component and sound fields packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/pack/Packer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A content folder holding one template and one scene, both in bundles.
class Content {
public:
    Content(const std::string& prefab, const std::string& scene) {
        WriteFile(dir_ / "content.json", R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 1,
            "clientVersion": "2.5",
            "bundles": [{"name": "Stage/Bar.prefab", "type": ["Install"]},
                        {"name": "Stage.scene", "assets": ["Scenes/Stage.scene"], "type": ["Install"]}]})");
        WriteFile(dir_ / "Assets" / "GameResources" / "Stage" / "Bar.prefab", prefab);
        WriteFile(dir_ / "Assets" / "GameResources" / "Scenes" / "Stage.scene", scene);
        WriteFile(dir_ / "Lua" / "Main.lua", "function StartLuaGame() end\n");
    }
    fs::path path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The effects with their fields, as authors place them.
const char* const kGoodPrefab = R"({"name": "Bar", "id": 1, "components": [
    {"type": "EffectTarget", "fields": {"mEffects": [{"effect": {"ref": 2}}, {"effect": null}], "mEffect": {"ref": 2}}},
    {"type": "TavelMaterial", "fields": {"life": 3, "_TintColor": [1, 0.5, 0.5, 1], "UVSpeed": [0.5, 0],
                                         "alphaCurve": [{"time": 0, "value": 1}, {"time": 2, "value": 0}]}},
    {"type": "ScaleMusicEffectProcessor", "fields": {"_range": [100, 300],
        "_infos": [{"_target": {"ref": 2}, "_from": [1, 1, 1], "_to": [2, 2, 2], "_triggerValue": 50}]}}],
  "children": [{"name": "Glow", "id": 2, "active": false, "components": [{"type": "billboard"}, {"type": "uv_donghua1",
      "fields": {"Offsetx": 0.1, "Offsety": -0.2}}]}]})";

std::string Scene(const std::string& cameraComponent) {
    return R"({"roots": [{"name": "Main Camera", "components": [{"type": "Camera"}, )" + cameraComponent +
           R"(]}, {"name": "Role", "components": [{"type": "RoleEffectTest", "fields": {"mCurrentEffect": 3}}],
                "children": [{"name": "Body", "components": [{"type": "MeshRendererEffectTest"}]}]}]})";
}

const std::string kGoodBloom =
    R"({"type": "MobileBloom", "fields": {"bloomShader": "Hidden/Bloom", "BloomAmount": 1.5,
        "BloomColor": [1, 0.9, 0.8], "brigtness_saturation_Contrast": [0, 1.1, 1.2, 0]}})";

int Pack(const Content& content, const fs::path& out) { return RunPack({content.path().string(), out.string(), {}}); }

TEST(PackComponentCheck, EveryEffectComponentWithItsFieldsPacks) {
    Content content(kGoodPrefab, Scene(kGoodBloom));
    TempDir out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pack(content, out / "out"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_regular_file(out / "out" / "package.zpk"));
}

TEST(PackComponentCheck, UnknownTypesFieldsAndKindsAreRefusedNamingFileAndObject) {
    struct Case {
        const char* what;
        std::string prefab;
        std::string scene;
        std::string message;
    };
    const std::string prefabWhere = "Assets/GameResources/Stage/Bar.prefab: object ";
    const std::string sceneWhere = "Assets/GameResources/Scenes/Stage.scene: object ";
    const std::vector<Case> cases = {
        {"unknown component in a child", R"({"name": "Bar", "children": [{"name": "Glow",
             "components": [{"type": "Billboard"}]}]})",
         Scene(kGoodBloom), prefabWhere + "'Bar/Glow': 'Billboard' is not a component type"},
        {"misspelt field", kGoodPrefab, Scene(R"({"type": "MobileBloom", "fields": {"BloomAmmount": 2}})"),
         sceneWhere + "'Main Camera': 'MobileBloom' has no field 'BloomAmmount'"},
        {"string for a float", kGoodPrefab, Scene(R"({"type": "MobileBloom", "fields": {"BlurAmount": "wide"}})"),
         sceneWhere + "'Main Camera': field 'BlurAmount' of 'MobileBloom' (float) cannot take \"wide\""},
        {"float for an int", R"({"name": "Bar", "components": [{"type": "BoardOutLine", "fields": {"value": 2.5}}]})",
         Scene(kGoodBloom), prefabWhere + "'Bar': field 'value' of 'BoardOutLine' (int) cannot take 2.5"},
        {"reference to no id", R"({"name": "Bar", "components": [{"type": "EffectTarget",
             "fields": {"mEffects": [{"effect": {"ref": 9}}]}}]})",
         Scene(kGoodBloom), prefabWhere + "'Bar': field 'mEffects' of 'EffectTarget'"},
        {"unknown member of a record", R"({"name": "Bar", "components": [{"type": "TavelMaterial",
             "fields": {"alphaCurve": [{"time": 0, "vaule": 1}]}}]})",
         Scene(kGoodBloom), prefabWhere + "'Bar': field 'alphaCurve' of 'TavelMaterial'"},
        {"two numbers for a colour", kGoodPrefab,
         Scene(R"({"type": "MobileBloom", "fields": {"BloomColor": [1, 1]}})"),
         sceneWhere + "'Main Camera': field 'BloomColor' of 'MobileBloom' (Color) cannot take [1,1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Content content(c.prefab, c.scene);
        TempDir parent;
        testing::internal::CaptureStderr();
        EXPECT_NE(Pack(content, parent / "out"), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(parent / "out"));
    }
}

}  // namespace
