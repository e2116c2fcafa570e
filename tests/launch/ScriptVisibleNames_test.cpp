// The names scripts are promised, walked in a booted client: every host class the scripts may
// reach by name, every host API function, and the device answers that reach the scripts.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "BootTestSupport.h"
#include "launch/NativeInterfaceHelper.h"

namespace {

// Host classes scripts reach by name.
const char* const kClasses[] = {
    "Base.AssertBundleAsyncLoader", "Base.BigDownloader", "Base.Downloader", "Base.DownloadFile",
    "Base.FileDownloader", "Base.GatewayConfig", "Base.LuaPBChannel", "Base.NewResourceData",
    "Base.NewResourceDataExtension", "Base.NewResourceDatas", "Base.PatchConfig", "Base.PatchConfig.Channel",
    "Base.PatchConfig.ChannelPatch", "Base.ResourceData", "Base.ResourceDataExtension", "Base.ResourceDatas",
    "Base.ResourceLoader", "Base.ResourceManager", "Base.ResourcePaths", "Base.ReverbParams", "Base.SceneLoader",
    "Base.SelfUpdateManager", "Base.SmallDownloader", "Base.SoundManager", "Base.Sound", "Base.TCPClient",
    "Base.UDPClient", "Base.UpdateProgress", "Base.UpdateStep", "Base.WebClientEx", "Base.WebDownloaderBase",
    "Base.WebDownloader",
    "AACFileRecorder", "AACPlayer", "AACUdpPlayer", "AndroidAudioCenter", "AnimationMusicEffectProcessor",
    "AnimatorMusicEffectProcessor", "AStarPathfinding", "AStarPathfinding.Node", "AudioEncoder", "AvatarEditor",
    "BeatSection", "billboard", "BlurImage", "ChatRoom", "ClassicStep", "ClientBuildSettings",
    "ColorMusicEffectProcessor", "DancingEditor", "Debugger", "DragEventTriggerListener", "EditorRole",
    "EffectTarget", "Emoji", "EmojiAsset", "EmojiCreate", "EnableComponent", "EnginePollHelper",
    "EventTriggerListener", "FFT", "FileHelper", "GameClient", "GameLaunch", "GestureHelper", "GoogleObbPath",
    "GPSData", "GroupMusicEffectProcessor", "HorizontalGradient", "ImageHelper", "InteractiveActionDatas",
    "IOSVersionCode", "LayoutData", "LogWriter", "LuaBehaviour", "LuaDragableBehaviour", "LuaInjection",
    "LuaManager", "LuaTriggerBehaviour", "LuaValue", "MapData", "MapHelper", "MicRecorder", "MicrophoneState",
    "MobileBloom", "MusicEffectController", "MusicEffectProcessor", "NativeFunctions", "NativeInterfaceHelper",
    "NativePhotoHelper", "NetworkHelper", "RelaySingRoom", "RoleEffectTest", "ScaleMusicEffectProcessor",
    "ScanSongThread", "SceneEditor", "SingSongEncoder", "SongData", "SpectrumAnalyzer", "SpriteInfo", "StateData",
    "StoryBehaviour", "StreamingAssetLoad", "TextEx", "ToggleTarget", "Triangle", "UDPMsgHandle",
    "UGUISpriteAnimation", "UIAtlas", "UIIcon", "UIImageLanguage", "UILayoutLanguage", "UINumberEffect",
    "UploadFile", "UploadFileResult", "VectorTextHelper", "VideoAsset", "VoiceServiceManager", "WallMeshGenerator",
    "NativeFunctions.PermissionType", "NetworkHelper.NetworkType",
};

// Names whose classes are not built yet, or not shown to scripts yet; the walk leaves them out
// and says which of them have appeared since, so that they can leave this list.
const char* const kNotYetThere[] = {
    // the web client the downloads would share (no download uses one)
    "Base.WebClientEx",
    // music-driven effects and spectrum analysis
    "AnimationMusicEffectProcessor", "AnimatorMusicEffectProcessor", "ColorMusicEffectProcessor",
    "GroupMusicEffectProcessor", "ScaleMusicEffectProcessor", "MusicEffectController", "MusicEffectProcessor",
    "EffectTarget", "FFT", "SpectrumAnalyzer",
    // editors, walk maps and stories
    "AStarPathfinding.Node", "AvatarEditor", "BeatSection", "ClassicStep", "DancingEditor", "EditorRole",
    "InteractiveActionDatas", "LayoutData", "RoleEffectTest", "SceneEditor", "StateData", "StoryBehaviour",
    // UI widgets, rich text, visual effects
    "billboard", "BlurImage", "Emoji", "EmojiAsset", "EmojiCreate", "GestureHelper", "HorizontalGradient",
    "MobileBloom", "SpriteInfo", "TextEx", "ToggleTarget", "Triangle", "UGUISpriteAnimation", "UIAtlas", "UIIcon",
    "UIImageLanguage", "UILayoutLanguage", "UINumberEffect",
    // device services
    "GPSData", "UploadFile", "UploadFileResult", "VideoAsset",
};

// Zorv.Lua.LuaCallHostFunctions, both halves.
const char* const kHostFunctions[] = {
    "LoadResourceAtPath", "LoadResource", "LoadResourceAsync", "LoadOptionalResourceAsync", "LoadOptionalResource",
    "DownloadOptionalResource", "LoadConfigBinFile", "LoadConfigFile", "LoadLanguageConfigFile", "LoadPbFile",
    "LoadServerConfigFile", "SaveServerConfigFile", "CheckFileCRC", "AddMachineInfo", "SendMsg", "SetRc4Key",
    "YieldAndCallback", "IsResourceClient", "IsEngineEditor", "IsWindowsBuild", "IsAndroidBuild", "IsIphoneBuild",
    "IsSelectServer", "IsMiniBuild", "NewByteArray", "NewIntArray", "TryGetValue", "FixString", "StringFind",
    "StringSub", "CsObjIsNull", "OpenFilePanel", "OpenFilePanelWithFilters",
    "AddComponent", "GetComponents", "GetComponentInChildren", "GetComponentInParent", "GetComponentsInChildren",
    "GetLuaComponent", "AddLuaComponent", "AddDragableLuaComponent", "AddTriggerLuaComponent",
    "GetPosition", "SetPosition", "GetLocalPosition", "SetLocalPosition", "GetLocalScale", "SetLocalScale",
    "GetEulerAngles", "SetEulerAngles", "GetLocalEulerAngles", "SetLocalEulerAngles", "GetRotation", "SetRotation",
    "GetLocalRotation", "SetLocalRotation", "SetActive", "ShowComponent", "SetLayer", "SetColor", "SetSizeDelta",
    "SetAnchoredPosition", "SetAnchoredPosition3D", "SetSize", "Raycast", "GetAnimationClip", "SetAnimationClip",
    "GetSpringBones", "GetSetting", "WorldToScreenPoint", "WorldToViewportPoint", "ScreenToWorldPoint",
    "ScreenToViewportPoint", "ViewportToWorldPoint", "ViewportToScreenPoint", "UpdateNameBoardPosition",
    "UpdateNameBoardPositionByXYZ", "SetMaterialGray", "EnableControl", "EnableSprite", "SetUpJYNote",
    "InitJYLongNote", "InitWebView", "WebViewAddUrlScheme", "WebViewRemoveUrlScheme", "ShowWebView", "HideWebView",
    "RefreshWebView",
};

// Reads a dotted name from the globals; "" when every part is there, else the first missing one.
const char* kWalk = R"(
    local function missing(path)
        local v = _G
        for part in string.gmatch(path, "[^%.]+") do
            local ok, next = pcall(function() return v[part] end)
            if not ok or next == nil then return part end
            v = next
        end
        return ""
    end
    local out = {}
    for _, path in ipairs(NAMES) do
        if missing(path) ~= "" then out[#out + 1] = path end
    end
    return table.concat(out, " ")
)";

// Looks names up from the script side, so a class counts as present only if a script could really
// reach it. The lookup runs in the booted client's own Lua environment, which means a test has to
// call Boot() before using Missing.
class ScriptVisibleNamesTest : public boottest::BootTest {
protected:
    // Returns the full dotted names that can't be reached, joined by spaces, or an empty string
    // when all are there. "Base.PatchConfig.Channel" is followed from the globals through Base and
    // PatchConfig to Channel, and a nil or an error at any step makes the whole path count as
    // missing.
    std::string Missing(const std::vector<std::string>& names) {
        luabind::Environment* env = LuaManager::Instance().LuaEnv();
        std::string list = "NAMES = {";
        // Names are pasted between single quotes without escaping, so a name must not contain a
        // quote or a backslash. The trailing comma this leaves is legal in a Lua table.
        for (const std::string& n : names) list += "'" + n + "',";
        // NAMES is a Lua global because the walk is a separate chunk and could not see a local of
        // this one. Each call overwrites the previous list.
        env->DoString(list + "}", "names");
        return env->DoString(kWalk, "walk").at(0).AsString();
    }
};

// Names on the not-yet list are taken out of the first walk, so they can't fail the test; every
// other class and all the host functions must be reachable. Adding a class to the promised list
// without building it therefore fails here unless it is also put on the not-yet list.
TEST_F(ScriptVisibleNamesTest, EveryPromisedClassAndHostFunctionIsThere) {
    Boot();
    Frame();
    ASSERT_TRUE(LuaManager::Instance().IsLuaRunning());
    const std::set<std::string> notYet(std::begin(kNotYetThere), std::end(kNotYetThere));
    std::vector<std::string> names;
    for (const char* c : kClasses)
        if (!notYet.contains(c)) names.push_back(c);
    // Host functions are listed by bare name and get their table's path here, so "SendMsg" is
    // walked as "Zorv.Lua.LuaCallHostFunctions.SendMsg". No exceptions are taken out for them.
    for (const char* f : kHostFunctions) names.push_back(std::string("Zorv.Lua.LuaCallHostFunctions.") + f);
    // Comparing with an empty string instead of checking a flag makes a failure print exactly
    // which names are missing.
    EXPECT_EQ(Missing(names), "");

    // The second walk covers only the not-yet names and is purely informative: a name that has
    // become reachable is printed, and the test still passes.
    const std::vector<std::string> pending(notYet.begin(), notYet.end());
    // Splitting at white space recovers the names because none of them contains a space.
    std::istringstream words(Missing(pending));
    const std::set<std::string> stillMissing{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    for (const std::string& name : pending) {
        if (!stillMissing.contains(name))
            std::cout << "now reachable, leave the not-yet list: " << name << "\n";
    }
}

// Scripts read Instance as a plain field, without calling it. TimerManager is checked here
// although it isn't among the promised class names above.
TEST_F(ScriptVisibleNamesTest, InstancesAreProperties) {
    Boot();
    Frame();
    ASSERT_TRUE(LuaManager::Instance().IsLuaRunning());
    // The terms are joined with and, so the first nil or false one decides the printed text, and
    // only a fully satisfied chain gives "true". A class that is absent altogether raises a script
    // error on the field access instead of giving "false".
    const auto result = LuaManager::Instance().LuaEnv()->DoString(R"(
        return tostring(Base.ResourceManager.Instance ~= nil and Base.TimerManager.Instance ~= nil and
                        Base.SoundManager.Instance ~= nil and LuaManager.Instance.IsLuaRunning and
                        GameClient.BuildSettings ~= nil and UDPMsgHandle.Instance ~= nil)
    )", "instances");
    EXPECT_EQ(result.at(0).AsString(), "true");
}

// ExecuteNative's answer comes back through the device layer as a "NativeCallback" message and
// reaches the scripts' NativeCallback.
TEST_F(ScriptVisibleNamesTest, DeviceAnswersReachTheScriptsNativeCallback) {
    // The demo scripts must be running before the request is made, because it is their
    // NativeCallback that prints the line searched for at the end.
    Boot();
    Frame();
    ASSERT_TRUE(LuaManager::Instance().IsLuaRunning());
    // The request only starts the exchange; the answer comes back as a queued message, so frames
    // have to run before the output is inspected.
    LuaManager::Instance().LuaEnv()->DoString("NativeInterfaceHelper.ExecuteNative('Echo|ping')", "ask");
    Frame();
    Frame();
    const auto& prints = boottest::Prints();
    // The search compares whole printed lines. The text "Echo|ping" must arrive undivided as the
    // first value, and the trailing nil shows that the second value printed was empty.
    EXPECT_NE(std::find(prints.begin(), prints.end(), "[demo] native callback Echo|ping nil"), prints.end());
}

}  // namespace
