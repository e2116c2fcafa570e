#pragma once
// Shared by the boot and host-object tests: the demo package the build packed (found beside this
// test executable's build folder), a fresh data folder and store per test, the logging facade set
// up once per process as the boot does it, and what the scripts printed.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "LaunchTestSupport.h"
#include "launch/GameLaunch.h"
#include "launch/NativeFunctions.h"
#include "lua/LogPrint.h"
#include "lua/LuaManager.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/scene/Transform.h"
#include "platform/luabind/Environment.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"

namespace boottest {

// build/tests/<test> -> build/demo/v1/package.zpk
inline std::filesystem::path DemoPackage(const char* version = "v1") {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path().parent_path() / "demo" / version / "package.zpk";
}

inline std::vector<std::string>& Prints() {
    static std::vector<std::string> prints;
    return prints;
}
inline int& EnvironmentsMade() {
    static int made = 0;
    return made;
}

// Scripts' print, captured; only Lua values live while Lua may raise.
inline int CapturePrint(lua_State* L) {
    Zorv::Lua::PushPrintText(L);
    Prints().emplace_back(lua_tostring(L, -1));
    return 0;
}

class BootTest : public launchtest::LaunchTest {
protected:
    static void SetUpTestSuite() {
        static const bool once = [] {
            engine::MarkMainThread();
            engine::Console::SetEcho(false);
            engine::Clock::Instance().SetManual(true);
            // The facade once per process, wired to the watchdog as the boot wires it.
            static testsupport::TempDir logs;
            Debugger::Init(logs.str(), [] { LuaManager::Instance().OnErrorLog(); });
            GameLaunch::_hasInit = true;
            GameLaunch::RegisterComponents();
            LuaManager::Instance().AddEnvironmentSetup([](luabind::Environment& env) {
                ++EnvironmentsMade();
                lua_register(env.state(), "print", &CapturePrint);
            });
            return true;
        }();
        (void)once;
    }

    void SetUp() override {
        LaunchTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(DemoPackage())) << DemoPackage();
        auto& store = engine::StoredSettings::Instance();
        store.Open(temp.str());
        store.DeleteAll();
        store.Save();
        UsePackage(DemoPackage());
        Prints().clear();
        engine::FrameLoop::Instance().CancelQuit();
    }

    void TearDown() override {
        if (launch) engine::Object::DestroyImmediate(launch);
        launch.reset();
        // A test's scripts stay "starting" (no update flow runs); the next test starts unarmed.
        LuaManager::Instance().StartUpdate();
        LuaManager::Instance().Release();
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        LaunchTest::TearDown();
        engine::FrameLoop::Instance().CancelQuit();
        GameLaunch::_hasInit = true;
    }

    static void UsePackage(const std::filesystem::path& path) {
        ASSERT_TRUE(engine::Package::Open(path.string())) << path;
        StreamingAssetLoad::Release();
        Base::ResourceManager::Instance().LoadPackageSettings();
    }

    // The first scene's boot object, as the demo's "Launch" scene has it.
    void Boot() {
        launch = engine::SceneObject::Create("Launch");
        auto image = engine::SceneObject::Create("RawImage");
        image->transform()->SetParent(launch->transform(), false);
        launch->AddComponent<GameLaunch>();
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    static int Count(std::string_view part) {
        int n = 0;
        for (const std::string& line : Prints()) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    static int ScriptStarts() { return Count("StartLuaGame"); }

    static engine::StoredSettings& Store() { return engine::StoredSettings::Instance(); }

    std::shared_ptr<engine::SceneObject> launch;
};

}  // namespace boottest
