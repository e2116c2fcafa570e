#include "app/ClientRun.h"

#include <chrono>

#include "base/TimerManager.h"
#include "log/Debugger.h"
#include "platform/engine/Application.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/FrameLoop.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/StoredSettings.h"
#include "platform/engine/Time.h"

namespace {

// The per-frame services that the game's host object drives once the boot lands: the timer
// pass and the logging facade's frame counter.
class FrameServices : public engine::Behaviour {
public:
    void Update() override {
        Base::TimerManager::Instance().Update();
        Debugger::frameCount.fetch_add(1, std::memory_order_relaxed);
    }
};

}  // namespace

ClientRunResult RunClient(const ClientRunOptions& options) {
    engine::MarkMainThread();
    if (!options.dataDir.empty()) engine::Application::SetPersistentDataPath(options.dataDir);
    const std::string dataDir = engine::Application::persistentDataPath();
    engine::StoredSettings::Instance().Open(dataDir);
    Debugger::Init(dataDir, nullptr);

    engine::FrameLoop& loop = engine::FrameLoop::Instance();
    loop.SetTargetFrameRate(options.frameRate);
    auto services = engine::SceneObject::Create("FrameServices");
    engine::SceneObject::DontDestroyOnLoad(services.get());
    services->AddComponent<FrameServices>();
    if (options.onStarted) options.onStarted();

    Debugger::Log("zorv run: data folder " + dataDir);
    const auto start = std::chrono::steady_clock::now();
    ClientRunResult result;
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
    result.settingsSaved = engine::StoredSettings::Instance().Save();
    Debugger::Log("zorv run: " + std::to_string(result.frames) + " frames");
    Debugger::Flush();
    return result;
}
