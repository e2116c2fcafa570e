#pragma once
// Shared by the editor tests: the demo package the build packed (its resource list, its stage
// scene and its song), the editor hosts and their script face installed once per process, a hand-
// driven clock with the music mixed on it, and an editor script set of each test's own written
// where the resource manager finds a downloaded script archive. Scripts report through note(...).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "base/FileHelper.h"
#include "editors/DancingEditor.h"
#include "editors/EditorBindings.h"
#include "editors/EditorHost.h"
#include "launch/GameClientLua.h"
#include "log/Debugger.h"
#include "lua/LuaManager.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/luabind/Environment.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace editortest {

inline constexpr double kFrame = 1.0 / 30;

// build/tests/<test> -> build/demo/editors/package.zpk: the game's demo content and its editor scenes
inline std::filesystem::path DemoPackage() {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path().parent_path() / "demo" / "editors" / "package.zpk";
}

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

inline int Note(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += " ";
        line += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    Notes().push_back(line);
    return 0;
}

// The head of every test script set: NewLuaObject makes an object of Classes[className] holding
// the host, and `noter` makes event functions that note "<Class>:<Event> [values]".
inline const char* kScriptHead = R"(
    Classes = {}
    function NewLuaObject(className, args)
        local cls = Classes[className]
        if not cls then return nil end
        return setmetatable({ name = className, host = args[1] }, { __index = cls })
    end
    function noter(event)
        return function(self, ...)
            local parts = { self.name .. ":" .. event }
            for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
            note(table.concat(parts, " "))
        end
    end
    function class(name, events)
        local cls = {}
        for _, e in ipairs(events) do cls[e] = noter(e) end
        Classes[name] = cls
        return cls
    end
    LifeCycle = { "Awake", "Start", "FixedUpdate", "LateUpdate", "Reset", "OnDisable", "OnDestroy" }
)";

class EditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool once = [] {
            engine::MarkMainThread();
            engine::Console::SetEcho(false);
            engine::Clock::Instance().SetManual(true);
            static testsupport::TempDir logs;
            Debugger::Init(logs.str(), nullptr);
            InstallGameClientApi();
            editors::InstallEditors();
            LuaManager::Instance().AddEnvironmentSetup(
                [](luabind::Environment& env) { lua_register(env.state(), "note", &Note); });
            // The music is mixed on the game clock: what scripts read follows the frames exactly.
            editors::DancingEditor::soundOutput = Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 0};
            return true;
        }();
        (void)once;
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(DemoPackage())) << DemoPackage();
        engine::Application::SetPersistentDataPath(temp.str());
        auto& store = engine::StoredSettings::Instance();
        store.Open(temp.str());
        store.DeleteAll();
        ASSERT_TRUE(engine::Package::Open(DemoPackage().string()));
        StreamingAssetLoad::Release();
        Base::ResourceManager::Instance().LoadPackageSettings();
        Notes().clear();
        engine::FrameLoop::Instance().CancelQuit();
        editors::EditorHost::ClearStartFailure();
    }

    void TearDown() override {
        for (const auto& object : objects) engine::Object::DestroyImmediate(object);
        objects.clear();
        LuaManager::Instance().Release();
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        // Stage scenes a test loaded go with it.
        for (int i = engine::SceneManager::sceneCount() - 1; i >= 0; --i) {
            const auto scene = engine::SceneManager::GetSceneAt(i);
            if (scene && scene->name() != "wutai_010") continue;
            if (scene) engine::SceneManager::UnloadScene(scene);
        }
        engine::MainThreadQueue::Instance().Drain();
        Debugger::Flush();
        engine::StoredSettings::Instance().Close();
        editors::EditorHost::ClearStartFailure();
    }

    // The editor script archive of this test, as a downloaded update of the package's: Lua/EditMain.lua
    // is kScriptHead and `main`; with `withMain` false the archive holds another module only (a
    // content without an editor set). The current list in the data folder names its CRC.
    static void EditorScripts(const std::string& main, bool withMain = true) {
        auto& manager = Base::ResourceManager::Instance();
        ASSERT_TRUE(manager.Init());  // the packaged list becomes the current one
        std::vector<ZipEntry> entries;
        const std::string text = std::string(kScriptHead) + main;
        entries.push_back({withMain ? "Lua/EditMain.lua" : "Lua/Main.lua", {text.begin(), text.end()}});
        const std::vector<uint8_t> packed = ArchivePacker::PackArchive(std::move(entries));
        const std::string key = Base::ResourceManager::ResourceKeyOf(std::string(LuaManager::kScriptArchive));
        const std::string archive =
            Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(key, ".bin");
        testsupport::WriteFile(archive, std::string(packed.begin(), packed.end()));

        const std::string listPath = Base::ResourceManager::DataPath + "NewResourceList.ab";
        Base::NewResourceDatas list;
        ASSERT_TRUE(list.ParseFromString(testsupport::ReadFile(listPath)));
        ASSERT_TRUE(list.resources().count(key));
        (*list.mutable_resources())[key].set_crc(FileHelper::GetFileCrc(archive));
        std::string bytes;
        ASSERT_TRUE(list.SerializeToString(&bytes));
        testsupport::WriteFile(listPath, bytes);
    }

    // A new root object carrying a new T; its creation step runs inside.
    template <class T>
    std::shared_ptr<T> Make(const std::string& name) {
        auto object = engine::SceneObject::Create(name);
        engine::SceneObject::DontDestroyOnLoad(object.get());
        objects.push_back(object);
        return object->AddComponent<T>();
    }

    static void Frame(double seconds = kFrame) { engine::FrameLoop::Instance().RunFrame(seconds); }
    static void Frames(int n, double seconds = kFrame) {
        for (int i = 0; i < n; ++i) Frame(seconds);
    }
    // Frames until `done`, at most `limit`; whether it came.
    template <class Done>
    static bool FramesUntil(Done done, int limit = 60) {
        for (int i = 0; i < limit && !done(); ++i) Frame();
        return done();
    }

    static bool Noted(std::string_view note) {
        for (const std::string& n : Notes())
            if (n == note) return true;
        return false;
    }
    std::vector<std::string> Logged(int type, std::string_view part = {}) const { return log_.Texts(type, part); }

    testsupport::TempDir temp;
    std::vector<std::shared_ptr<engine::SceneObject>> objects;

private:
    testsupport::LogCapture log_;
};

inline constexpr int kError = 0;
inline constexpr int kWarning = 2;

}  // namespace editortest
