// The loads scripts reach beyond the host API's own, in a booted client on the demo package:
// every asset of a bundle, a raw resource as bytes and as a stream, a bundle and a scene loaded
// over frames, and the resource records.
#include <gtest/gtest.h>

#include <string>

#include "BootTestSupport.h"
#include "platform/luabind/ScriptError.h"

namespace {

class ScriptLoadsTest : public boottest::BootTest {
protected:
    std::string Run(const std::string& code) {
        try {
            const auto r = LuaManager::Instance().LuaEnv()->DoString(code, "loads");
            return r.empty() ? "" : r[0].AsString();
        } catch (const luabind::ScriptError& e) {
            return "error: " + e.message();
        }
    }
};

TEST_F(ScriptLoadsTest, ScriptsLoadAssetsRawFilesBundlesAndScenes) {
    Boot();
    Frame();
    ASSERT_TRUE(LuaManager::Instance().IsLuaRunning());
    EXPECT_EQ(Run(R"(
        local R = Base.ResourceLoader
        local all = R.LoadAll("UI/Install/UI-Default_Gray.mat", "Material")
        local none = R.LoadAll("UI/Not/There.mat")
        local bytes = R.LoadUnpackageResBuffer("Install/Unpackage/Lua.bin")
        local stream = R.LoadUnpackageResStream("Install/Unpackage/Lua.bin")
        local head = stream:Read(4)
        stream:Close()
        local misspelt = R.LoadAll("UI/Install/UI-Default_Gray.mat", "NoSuchType")
        return table.concat({all.Length, all[0].name ~= nil and "named" or "?", tostring(none), tostring(#bytes > 4),
                             head.Length, tostring(head[0] == bytes:byte(1)), stream:Read(4).Length,
                             tostring(misspelt)}, " ")
    )"),
              "1 named nil true 4 true 0 nil");

    // Over frames: a bundle by its key, then a scene.
    ASSERT_EQ(Run(R"(
        LOADER = Base.AssertBundleAsyncLoader()
        local key = Base.ResourceManager.Instance:GetResourceKey("UI/Install/Button.controller")
        BUNDLE_ROUTINE = Base.ResourceManager.Instance:LoadAssetBundleAsync(key, LOADER)
        SCENE = Base.SceneLoader.LoadSceneAsync("Login")
    )"), "");
    for (int i = 0; i < 50 && Run("return tostring(LOADER.progress == 1 and SCENE:IsDone())") != "true"; ++i) Frame();
    EXPECT_EQ(Run("return tostring(LOADER.assetBundle ~= nil) .. ' ' .. tostring(SCENE.Failed) .. ' ' .. SCENE:Progress()"),
              "true false 1.0");

    // Records, and the type predicates over them.
    EXPECT_EQ(Run(R"(
        local r = Base.NewResourceData()
        r.path = "Assets/GameResources/a.txt"
        r.type = 4
        r.depends = {"k1", "k2"}
        local list = Base.NewResourceDatas()
        list:Set("key", r)
        local back = list:Get("key")
        return table.concat({list.Count, back.path, #back.depends, tostring(Base.NewResourceDataExtension.IsOptional(back)),
                             tostring(list:Get("other"))}, " ")
    )"),
              "1 Assets/GameResources/a.txt 2 true nil");
}

}  // namespace
