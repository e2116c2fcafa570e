#include "app/ClientRun.h"

#include <chrono>
#include <exception>

#include "base/TimerManager.h"
#include "launch/DeviceActivity.h"
#include "launch/GameLaunch.h"
#include "log/Debugger.h"
#include "lua/LogPrint.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/core/Time.h"
#include "resources/GoogleObbPath.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

namespace {

constexpr const char* kFirstScene = "Launch";

// The per-frame services that the game's host object drives once the boot lands: the timer
// pass and the logging facade's frame counter.
class FrameServices : public engine::Behaviour {
public:
    void Update() override {
        Base::TimerManager::Instance().Update();
        Debugger::frameCount.fetch_add(1, std::memory_order_relaxed);
    }
};

// What the first scene's objects refer to (the launch picture): the bundles its packaged record
// depends on, loaded as the engine loads a built-in scene's assets. One that is missing is only a
// picture less; the boot's own resource check comes later.
void LoadFirstSceneDependencies(const std::string& key) {
    auto stream = Base::ResourceManager::GetStreamingFile("NewResourceList.ab");
    if (!stream) return;
    const auto list = Base::ResourceManager::LoadResourceDatas(*stream);
    if (!list) return;
    const auto scene = list->resources().find(key);
    if (scene == list->resources().end()) return;
    auto& manager = Base::ResourceManager::Instance();
    for (const std::string& dependency : scene->second.depends()) {
        const auto record = list->resources().find(dependency);
        if (record == list->resources().end()) continue;
        if (auto loaded = manager.LoadAssetBundleFile(manager.GetStreamingName(dependency, record->second.suffix()), true))
            manager.AddLoadedAssetBundle(dependency, loaded);
    }
}

// The engine's part of starting a package: its first scene, from the scene bundle the package
// carries, found through the package's name map like any packaged bundle.
bool LoadFirstScene(std::string& error) {
    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();
    const std::string sceneFile = std::string(kFirstScene) + std::string(engine::AssetBundle::kSceneExtension);
    const std::string key = Base::ResourceManager::ResourceKeyOf(sceneFile);
    std::string name = Base::ResourceManager::GetResourceFileName(key, ".ab");
    if (auto stream = Base::ResourceManager::GetStreamingFile("paths.ab")) {
        if (auto paths = Base::ResourceManager::LoadResourcePaths(*stream)) {
            const auto found = paths->savepaths().find(key);
            if (found != paths->savepaths().end()) name = found->second;
        }
    }
    auto bundle = manager.LoadAssetBundleFile(name, true);
    if (!bundle) {
        error = "the package has no readable scene bundle \"" + name + "\" for the scene \"" + kFirstScene + "\"";
        return false;
    }
    // Known to the resource manager, so a restart's bundle clearing and reload treat it as any other.
    manager.AddLoadedAssetBundle(key, bundle);
    LoadFirstSceneDependencies(key);
    if (!engine::SceneManager::LoadScene(kFirstScene)) {
        error = std::string("the package's scene bundle has no scene \"") + kFirstScene + "\"";
        return false;
    }
    return true;
}

void RunLoop(const ClientRunOptions& options, ClientRunResult& result) {
    engine::FrameLoop& loop = engine::FrameLoop::Instance();
    const auto start = std::chrono::steady_clock::now();
    if (options.frames >= 0) {
        result.frames = loop.Run(static_cast<int>(options.frames));
    } else if (options.seconds >= 0) {
        result.frames = loop.RunFor(options.seconds);
    } else {
        result.frames = loop.RunUntilQuit();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.gameSeconds = engine::Time::time();
    result.quitRequested = engine::FrameLoop::IsQuitRequested();
}

ClientRunResult RunPackage(const ClientRunOptions& options) {
    ClientRunResult result;
    natives::DeviceProfile::Set(options.profile);
    if (!options.externalStorage.empty()) GoogleObbPath::SetExternalStorage(options.externalStorage);
    if (!engine::Package::Open(options.packagePath)) {
        result.booted = false;
        result.error = "cannot open the package " + options.packagePath;
        return result;
    }
    GameLaunch::RegisterComponents();
    Zorv::Lua::InstallLogPrint();
    if (!LoadFirstScene(result.error)) {
        result.booted = false;
        return result;
    }
    engine::FrameLoop::Instance().SetTargetFrameRate(options.frameRate);
    if (options.onStarted) options.onStarted();
    RunLoop(options, result);
    result.restartRequested = natives::Activity::restartRequested();
    natives::Activity::ClearRestartRequest();
    // A run that ends without a quit still ends the scripts as quitting would.
    LuaManager::Instance().Release();
    result.settingsSaved = engine::StoredSettings::Instance().Save();
    Debugger::Log("zorv run: " + std::to_string(result.frames) + " frames" +
                  (result.restartRequested ? ", restarting for the installed package" : ""));
    Debugger::Flush();
    return result;
}

}  // namespace

ClientRunResult RunClient(const ClientRunOptions& options) {
    engine::MarkMainThread();
    if (!options.dataDir.empty()) engine::Application::SetPersistentDataPath(options.dataDir);
    const std::string dataDir = engine::Application::persistentDataPath();
    engine::StoredSettings::Instance().Open(dataDir);
    if (!options.packagePath.empty()) return RunPackage(options);

    Debugger::Init(dataDir, nullptr);
    engine::FrameLoop& loop = engine::FrameLoop::Instance();
    loop.SetTargetFrameRate(options.frameRate);
    auto services = engine::SceneObject::Create("FrameServices");
    engine::SceneObject::DontDestroyOnLoad(services.get());
    services->AddComponent<FrameServices>();
    if (options.onStarted) options.onStarted();

    Debugger::Log("zorv run: data folder " + dataDir);
    ClientRunResult result;
    RunLoop(options, result);
    result.settingsSaved = engine::StoredSettings::Instance().Save();
    Debugger::Log("zorv run: " + std::to_string(result.frames) + " frames");
    Debugger::Flush();
    return result;
}
