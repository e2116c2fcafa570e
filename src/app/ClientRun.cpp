#include "app/ClientRun.h"

#include <unistd.h>

#include <chrono>
#include <exception>

#include "app/RunGuard.h"
#include "app/StopSignals.h"
#include "editors/EditorBindings.h"
#include "editors/EditorHost.h"
#include "base/TimerManager.h"
#include "launch/natives/DeviceActivity.h"
#include "launch/GameLaunch.h"
#include "launch/ToolSceneBoot.h"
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
#include "update/SelfUpdateManager.h"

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
    // The packaged list, kept for Init to use rather than read twice.
    auto& manager = Base::ResourceManager::Instance();
    if (!manager.ReadStreamingResourceList()) return;
    const Base::NewResourceDatas* list = manager.StreamingResourceList();
    const auto scene = list->resources().find(key);
    if (scene == list->resources().end()) return;
    for (const std::string& dependency : scene->second.depends()) {
        const auto record = list->resources().find(dependency);
        if (record == list->resources().end()) continue;
        if (auto loaded = manager.LoadAssetBundleFile(manager.GetStreamingName(dependency, record->second.suffix()), true))
            manager.AddLoadedAssetBundle(dependency, loaded);
    }
}

// The engine's part of starting a package: its first scene ("Launch", or the tool scene asked for),
// from the scene bundle the package carries, found through the package's name map like any
// packaged bundle.
bool LoadFirstScene(const std::string& sceneName, std::string& error) {
    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();
    const std::string sceneFile = std::string(sceneName) + std::string(engine::AssetBundle::kSceneExtension);
    const std::string key = Base::ResourceManager::ResourceKeyOf(sceneFile);
    std::string name = Base::ResourceManager::GetResourceFileName(key, ".ab");
    if (auto stream = Base::ResourceManager::GetStreamingFile("paths.ab", Base::FileSizeLimits::kResourcePaths)) {
        if (auto paths = Base::ResourceManager::LoadResourcePaths(*stream)) {
            const auto found = paths->savepaths().find(key);
            if (found != paths->savepaths().end()) name = found->second;
        }
    }
    auto bundle = manager.LoadAssetBundleFile(name, true);
    if (!bundle) {
        error = "the package has no readable scene bundle \"" + name + "\" for the scene \"" + sceneName + "\"";
        return false;
    }
    // Known to the resource manager, so a restart's bundle clearing and reload treat it as any other.
    manager.AddLoadedAssetBundle(key, bundle);
    LoadFirstSceneDependencies(key);
    if (!engine::SceneManager::LoadScene(sceneName)) {
        error = std::string("the package's scene bundle has no scene \"") + sceneName + "\"";
        return false;
    }
    return true;
}

// Nobody answers the dialogs at a terminal: they are answered by the profile, or "ask" has no
// terminal to ask on.
bool Unattended(const natives::DeviceProfile& profile) {
    return profile.dialog != natives::DialogAnswer::Ask || isatty(STDIN_FILENO) == 0;
}

// The boot's initialisations failed: what failed, and what the next start will do about it.
std::string BootFailure() {
    const std::string& failed = GameLaunch::bootFailure();
    if (failed.empty()) return {};
    const bool repair = engine::StoredSettings::Instance().GetInt(GameLaunch::kFixGameClient, 0) == 1;
    return "the boot failed: " + failed + (repair ? "; the next start repairs the client" : "");
}

std::string EndText(const ClientRunResult& result) {
    std::string text = "zorv run: " + std::to_string(result.frames) + " frames";
    if (result.stopSignal != 0) text += std::string(", stopped by ") + StopSignals::Name(result.stopSignal);
    if (!result.failure.empty()) text += ", failed: " + result.failure;
    if (result.restartRequested) text += ", restarting for the installed package";
    return text;
}

void RunLoop(const ClientRunOptions& options, ClientRunResult& result, RunGuard& guard) {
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
    result.stopSignal = guard.outcome().stopSignal;
    result.failure = guard.outcome().failure;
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
    editors::InstallEditors();
    Zorv::Lua::InstallLogPrint();
    if (!options.scene.empty()) BootToolScene();
    if (!LoadFirstScene(options.scene.empty() ? kFirstScene : options.scene, result.error)) {
        result.booted = false;
        return result;
    }
    engine::FrameLoop::Instance().SetTargetFrameRate(options.frameRate);
    const auto guard = RunGuard::Install(Unattended(options.profile));
    if (options.onStarted) options.onStarted();
    RunLoop(options, result, *guard);
    result.restartRequested = natives::Activity::restartRequested();
    natives::Activity::ClearRestartRequest();
    if (const std::string failed = BootFailure(); !failed.empty()) result.failure = failed;
    if (!editors::EditorHost::startFailure().empty()) result.failure = editors::EditorHost::startFailure();
    // No transfer thread outlives the run, and a run that ends without a quit still ends the
    // scripts as quitting would.
    Base::SelfUpdateManager::Instance().StopTransfers();
    LuaManager::Instance().Release();
    result.settingsSaved = engine::StoredSettings::Instance().Save();
    Debugger::Log(EndText(result));
    Debugger::Flush();
    return result;
}

}  // namespace

ClientRunResult RunClient(const ClientRunOptions& options) {
    engine::MarkMainThread();
    if (!options.language.empty()) Base::ResourceManager::Language = options.language;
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
    const auto guard = RunGuard::Install(false);
    if (options.onStarted) options.onStarted();

    Debugger::Log("zorv run: data folder " + dataDir);
    ClientRunResult result;
    RunLoop(options, result, *guard);
    result.settingsSaved = engine::StoredSettings::Instance().Save();
    Debugger::Log(EndText(result));
    Debugger::Flush();
    return result;
}
