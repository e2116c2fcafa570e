/*
 * Boots the client in one coroutine: launch picture and frame rate, one-time wiring, the
 * initialisation attempts, the restart guard, then the start of the scripts. OnEnable launches it,
 * so enabling the component again boots again, while the static _hasInit and _bootFailure outlive
 * the instance. What must last beyond the process (repair flag, start count, last start time) is
 * kept in StoredSettings. The previous run's log is set aside before the logging facade starts,
 * and its upload then runs beside the boot.
 */
#include "launch/GameLaunch.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "device/ImageHelper.h"
#include "launch/ClientBuildSettings.h"
#include "launch/natives/DeviceNativeHelper.h"
#include "launch/ErrorLogUpload.h"
#include "launch/GameClient.h"
#include "launch/GameClientLua.h"
#include "launch/GameStates.h"
#include "launch/NativeFunctions.h"
#include "launch/NativeInterfaceHelper.h"
#include "launch/LogViewerWiring.h"
#include "launch/AudioCenterWiring.h"
#include "launch/MicWiring.h"
#include "launch/NativeCallbackWiring.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "launch/LocationWiring.h"
#include "launch/VoiceWiring.h"
#include "launch/PhotoWiring.h"
#include "launch/LaunchSupport.h"
#include "launch/UpdateHostWiring.h"
#include "log/Debugger.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/io/WebRequest.h"
#include "resources/ResourceManager.h"
#include "update/AndroidInstallApk.h"

namespace fs = std::filesystem;
using launchsupport::ScriptText;

namespace {

// Runs the log upload on a kept object of its own: the boot's object may be deactivated or its
// scene unloaded while the upload still waits for a network connection.
class UploadHost : public engine::Behaviour {};

std::string DataFile(const char* name) { return engine::Application::persistentDataPath() + "/" + name; }

// A file that cannot be opened gives an empty string and no error. Binary mode keeps the line ends
// as they are stored.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Each name is looked up before it is registered, so this can be called repeatedly and an earlier
// registration under the same name is kept.
void GameLaunch::RegisterComponents() {
    using engine::ComponentRegistry;
    if (!ComponentRegistry::Find("GameLaunch")) ComponentRegistry::Register<GameLaunch>("GameLaunch");
    if (!ComponentRegistry::Find("GameClient")) ComponentRegistry::Register<GameClient>("GameClient");
    if (!ComponentRegistry::Find("GameStates")) ComponentRegistry::Register<GameStates>("GameStates");
}

void GameLaunch::OnEnable() {
    // The watchdog restarts the boot on this component, so the restart stops with it.
    LuaManager::Instance().SetLaunchRestarter([](const std::shared_ptr<engine::SceneObject>& launch) {
        // The object may be null or lack this component; false then tells the caller that nothing
        // was started.
        const auto boot = launch ? launch->GetComponent<GameLaunch>() : nullptr;
        if (!boot) return false;
        // The state is read right after starting, so a restart that is already over by then also
        // reports false.
        return boot->StartRoutine(LuaManager::Instance().RestartGameLaunch(launch)).IsRunning();
    });
    // Comes after the restarter is set, because the first step of StartGame already runs inside
    // this call.
    StartRoutine(StartGame());
}

// Relaxed order is enough: the counter publishes no other data to the threads that read it.
void GameLaunch::Update() { Debugger::frameCount.fetch_add(1, std::memory_order_relaxed); }

void GameLaunch::OnApplicationQuit() { LuaManager::Instance().Release(); }

void GameLaunch::OnClickRepair() {
    auto& settings = engine::StoredSettings::Instance();
    // Saved before quitting, so the flag is stored when the process ends. The next StartGame finds
    // it non-zero and skips the restart guard.
    settings.SetInt(kFixGameClient, 1);
    settings.Save();
    NativeFunctions::QuiteGame();
}

engine::Routine GameLaunch::StartGame() {
    // The launch picture and the frame rate, while the component is enabled.
    ShowLaunchPicture();
    // Headless: there is no screen to keep awake; the frame rate is what the boot asks for.
    engine::FrameLoop::Instance().SetTargetFrameRate(kFrameRate);
    co_await engine::NextFrame{};

    // A frame later: the once-per-process set-up, then the five initialisation attempts.
    if (!_hasInit) RunOncePerProcess();

    // Assigned on every boot, so a successful one clears the reason left by an earlier failure.
    _bootFailure = InitSystems();
    if (!_bootFailure.empty()) {
        Debugger::LogError("Game Init fail!!! " + _bootFailure);
        // The callback ignores which answer came: any answer stores repair mode and quits. The
        // routine does not wait for it and ends here, so the scripts are not started.
        NativeFunctions::ShowNativeDialog("提示", "游戏运行不起来，程序出来背锅啦！！！", "确认",
                                          [](bool) { OnClickRepair(); });
        co_return;
    }

    auto& settings = engine::StoredSettings::Instance();
    // In repair mode the whole guard is skipped, and the stored count and time stay untouched.
    if (settings.GetInt(kFixGameClient, 0) == 0) {
        int count = settings.GetInt(kRestartTimes, 0);
        const std::string last = settings.GetString(kLastStartTime, "");
        const engine::Ticks now = engine::Clock::Instance().Now();
        engine::Ticks lastTime = now;
        // A missing or unreadable time is replaced by now. The difference is then 0, which lies
        // inside the window, so the count alone decides.
        if (last.empty() || !engine::Clock::ParseText(last, lastTime)) lastTime = now;
        ++count;
        // Converted to Ticks before multiplying, so the product is not computed as an int.
        const engine::Ticks window = engine::Ticks{kRestartWindowSeconds} * engine::kTicksPerSecond;
        // Time is measured from the previous start only. With a stored count of 2 and a last start
        // 100 seconds ago, count becomes 3 and 100 < 300 opens the dialog. Had the last start been
        // 400 seconds ago, there would be no dialog and 3 would be stored.
        if (count >= kRestartWarningCount && now - lastTime < window) {
            // The answer may come after this routine is gone (object destroyed): it owns its state.
            struct Answer {
                bool answered = false;
            };
            auto answer = std::make_shared<Answer>();
            NativeFunctions::ShowNativeDialog(ScriptText("COMMON_TIP"), ScriptText("SELFUPDATE_RESTART_MANY_TIMES"),
                                              ScriptText("COMMON_OK"), ScriptText("COMMON_CANCEL"), [answer](bool ok) {
                                                  // Set before the early return, so that Cancel ends
                                                  // the waiting loop too.
                                                  answer->answered = true;
                                                  if (!ok) return;
                                                  auto& store = engine::StoredSettings::Instance();
                                                  store.SetInt(kRestartTimes, 0);
                                                  store.SetInt(kFixGameClient, 1);
                                                  store.Save();
                                                  NativeFunctions::QuiteGame();
                                              });
            while (!answer->answered) co_await engine::NextFrame{};
            // Counting begins anew after an answer: the next starts count 1, 2, 3, so the dialog
            // can return on the third. If the routine still runs on after OK, it stores the same 0
            // as the callback did.
            count = 0;
        }
        settings.SetInt(kRestartTimes, count);
        // now was taken before the dialog, so time spent waiting for an answer does not shift the
        // stored start. Saving before the scripts start means that a run which dies in them is
        // still counted.
        settings.SetString(kLastStartTime, engine::Clock::ToText(now));
        settings.Save();
    }
    co_await engine::NextFrame{};

    // Handing over to the scripts. A script error here is logged, and that log fires the watchdog Start armed.
    try {
        LuaManager::Instance().Start();
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

std::shared_ptr<engine::Texture2D> GameLaunch::LoadLaunchPicture() {
    const std::string replacement = DataFile(kLaunchImage);
    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined counts as absent
    // and the package is tried. If the file exists, its result is final and the package is not
    // consulted.
    if (fs::exists(replacement, ec)) return ImageHelper::GetTexture(replacement, false);
    const auto package = engine::Package::Current();
    if (!package || !package->Exists(kLaunchImage)) return nullptr;
    const auto bytes = package->Read(kLaunchImage);
    if (!bytes) return nullptr;
    auto texture = engine::Texture2D::Create(engine::TextureFormat::RGB24);
    texture->SetWrapMode(engine::TextureWrapMode::Clamp);
    std::string error;
    if (!texture->LoadImage(std::span<const uint8_t>(*bytes), &error)) {
        Debugger::LogError("Load Image Fail:" + package->EntryPath(kLaunchImage) + " (" + error + ")");
        return nullptr;
    }
    return texture;
}

void GameLaunch::ShowLaunchPicture() {
    const std::shared_ptr<engine::Texture2D> texture = LoadLaunchPicture();
    if (!texture) return;
    std::shared_ptr<engine::SceneObject> image = engine::SceneObject::Find("Launch/RawImage");
    if (!image) return;
    // The field takes the engine's base Object, hence the explicit conversion of the texture
    // pointer.
    launchsupport::SetField(image, "RawImage", "texture", engine::FieldValue(std::shared_ptr<engine::Object>(texture)));
}

void GameLaunch::RunOncePerProcess() {
    NativeInterfaceHelper::CreateReceiver();
    WirePhotoHelper();
    WireLocation();
    WireVoiceService();
    WireMicRecorder();
    WireAudioCenter();
    // The update code sits below the device layer and reaches its installer through this.
    Base::AndroidInstallApk::SetInstaller([](const std::string& apk) { natives::NativeHelper::InstallApk(apk); });
    InstallUpdateHost();
    CheackErrorLog();
    // From here on a logged error reaches the Lua manager, whose watchdog can restart the boot.
    Debugger::Init(engine::Application::persistentDataPath(), [] { LuaManager::Instance().OnErrorLog(); });
    AttachLogViewer(GameClient::BuildSettings().Debug);
    // Set last: if a step above throws, the flag stays false and the next boot repeats the whole
    // set-up.
    _hasInit = true;
}

std::string GameLaunch::InitSystems() {
    // The scripts' host classes, registered on every new environment, and the device answers
    // they wait for.
    InstallGameClientApi();
    WireNativeCallback();
    Zorv::Lua::LuaCallHostScene::SetQuitGame([] { GameClient::ShowQuitGame(); });
    const char* failed = "";
    // All attempts run within one frame, without a pause. Lua is tried only after the resource
    // manager has started, and a Lua failure makes the next attempt initialise both again. The
    // last attempt decides the message: four resource failures followed by a Lua failure report
    // the Lua one.
    for (int attempts = 0; attempts < kMaxInitAttempts; ++attempts) {
        if (!Base::ResourceManager::Instance().Init()) {
            failed = "the resource manager could not start";
        } else if (!LuaManager::Instance().Init(kLuaMain)) {
            failed = "the Lua environment could not start the script archive's main module";
        } else {
            return {};
        }
    }
    return std::string(failed) + " (" + std::to_string(kMaxInitAttempts) + " attempts)";
}

void GameLaunch::CheackErrorLog() {
    try {
        const fs::path log = DataFile(ErrorLogUpload::kLogFile);
        const fs::path error = DataFile(ErrorLogUpload::kErrorFile);
        const fs::path temp = DataFile(ErrorLogUpload::kTempFile);
        // Without an error file the last run had nothing to report, and a missing or empty log
        // leaves nothing to send. The order matters: file_size throws for a missing file, so
        // existence is tested first.
        if (!fs::exists(error) || !fs::exists(log) || fs::file_size(log) == 0) return;
        // A temp file still here comes from an upload that did not finish; its text is given up
        // for the newer log.
        if (fs::exists(temp)) fs::remove(temp);
        fs::rename(log, temp);
        auto host = engine::SceneObject::Create("ErrorLogUpload");
        engine::SceneObject::DontDestroyOnLoad(host.get());
        // The routine is a static member, so it uses no GameLaunch instance, which may be gone
        // when it resumes.
        host->AddComponent<UploadHost>()->StartRoutine(ReadyFileDataAndCheckNetwork());
    } catch (const std::exception& e) {
        Debugger::LogError(e.what());
    }
}

engine::Routine GameLaunch::ReadyFileDataAndCheckNetwork() {
    co_await engine::NextFrame{};
    // Checked once per frame with no time limit; offline, the routine waits as long as its object
    // lives.
    while (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        co_await engine::NextFrame{};
    }
    const std::string temp = DataFile(ErrorLogUpload::kTempFile);
    const engine::DeviceInfo& device = engine::DeviceInfo::Current();
    const std::string saveName = ErrorLogUpload::UploadName(engine::Clock::Instance().Now(), device);
    bool ready = false;
    try {
        // The whole file is read before the stream below opens the same path, because opening it
        // truncates the content.
        const std::string text =
            ErrorLogUpload::UploadText(device.Lines(), ErrorLogUpload::SplitLines(ReadWholeFile(temp)));
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing pushes buffered text out now, so a failed write shows up here and the upload is
        // skipped.
        ready = static_cast<bool>(out.flush());
        if (!ready) Debugger::LogError("Cannot write the log upload file " + temp);
    } catch (const std::exception& e) {
        Debugger::LogError(e.what());
    }
    if (ready) co_await UploadFile(temp, saveName);
    std::error_code ec;
    // Runs whether or not the upload took place, so a log gets one try only. The error code form
    // keeps a failed removal from throwing.
    fs::remove(temp, ec);
    // The host object has done its work.
    if (auto host = engine::SceneObject::Find("ErrorLogUpload")) engine::Object::Destroy(host);
}

// The strings are taken by value because the coroutine outlives the calling expression; its frame
// needs copies of its own.
engine::Routine GameLaunch::UploadFile(std::string file, std::string saveName) {
    co_await engine::NextFrame{};
    std::string url = engine::StoredSettings::Instance().GetString(kBugUploadUrl, "");
    // The stored address wins; the package's setting is only the fallback. With neither, the
    // routine ends and the caller still deletes the file.
    if (url.empty()) url = GameClient::BuildSettings().UploadLogUrl;
    if (url.empty()) {
        Debugger::LogWarning("No upload address for the error log; not uploaded");
        co_return;
    }
    const std::string bytes = ReadWholeFile(file);
    engine::WebForm form;
    form.AddField(ErrorLogUpload::kCountryField, ErrorLogUpload::CountryValue(engine::Application::identifier()));
    form.AddBinaryData(ErrorLogUpload::kFileField, std::vector<uint8_t>(bytes.begin(), bytes.end()), saveName,
                       "text/plain");
    std::shared_ptr<engine::AsyncOperation> request = engine::WebRequest::Post(url, std::move(form));
    // Waiting here keeps the caller from destroying the host object, which runs this routine,
    // while the request is under way.
    co_await request;
}
