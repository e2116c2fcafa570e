/*
 * Runs the client's main component: it sets up sound, networking and the script object, then
 * passes the engine's callbacks on to the scripts. Awake connects the parts, Update drives sound,
 * timers and the TCP client before the scripts, and OnDestroy takes everything down in an order
 * that lets the scripts run one last time. The static _instance marks the current client and is
 * what the script side's restart request goes through. Two dialogs, for repairing and for
 * quitting, end in NativeFunctions::QuiteGame.
 */
#include "launch/GameClient.h"

#include "audio/MicRecorder.h"
#include "audio/SoundManager.h"
#include "device/GPSData.h"

#include <filesystem>
#include <optional>

#include "base/TimerManager.h"
#include "launch/GameLaunch.h"
#include "launch/LaunchSupport.h"
#include "launch/NativeFunctions.h"
#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "lua/ScriptObject.h"
#include "net/LuaPBChannel.h"
#include "net/TCPClient.h"
#include "net/UDPClient.h"
#include "net/UDPMsgHandle.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "resources/SceneLoader.h"
#include "rooms/voice/VoiceServiceManager.h"

using launchsupport::ScriptText;

namespace {

constexpr const char* kOverlayTemplate = "UI/Install/GameState";

std::optional<ClientBuildSettings>& CachedSettings() {
    static std::optional<ClientBuildSettings> cached;
    return cached;
}

}  // namespace

GameClient::GameClient()
    : _tcpClient(std::make_unique<Base::TCPClient>()),
      _udpClient(std::make_unique<Base::UDPClient>()),
      _script(std::make_unique<Zorv::Lua::ScriptObject>()) {}

GameClient::~GameClient() {
    // A client that came later may have taken over _instance, so only the current one clears it.
    if (_instance == this) _instance = nullptr;
}

// Only success is cached. After a failure the caller gets default settings, and the next call
// reads the package and logs again.
const ClientBuildSettings& GameClient::BuildSettings() {
    auto& cached = CachedSettings();
    if (!cached) {
        std::string error;
        cached = ClientBuildSettings::ReadPackaged(&error);
        if (!cached) {
            Debugger::LogError(std::string("Build settings \"") + ClientBuildSettings::kFileName + "\": " + error);
            static const ClientBuildSettings none;
            return none;
        }
    }
    return *cached;
}

void GameClient::Awake() {
    _instance = this;
    Base::SoundManager::Instance().Init();
    // Goes through _instance and not a captured this, so a request that arrives after the client
    // is gone answers false instead of reaching a dead object.
    LuaManager::Instance().SetGameRestarter([] {
        if (_instance == nullptr) return false;
        _instance->RestartGame();
        return true;
    });

    // Hands each server message to the script dispatcher. While no dispatcher is set, messages are
    // dropped. The span only points at the payload and does not own it.
    _pbChannel = std::make_unique<Base::LuaPBChannel>(_tcpClient.get(), [](const uint8_t* payload, size_t length) {
        const auto& dispatch = Zorv::Lua::HostCallLuaFunctions::DispatchServerMsg;
        if (!dispatch) return;
        Zorv::Lua::RunWhileScriptsRun("DispatchServerMsg",
                                      [&] { dispatch(std::span<const uint8_t>(payload, length)); });
    });
    // The channel and the TCP client hold plain pointers to each other; this object owns both.
    _tcpClient->SetPBChannel(_pbChannel.get());
    UDPMsgHandle::Instance().SetClient(_udpClient.get());
    if (!_udpClient->Start(&UDPMsgHandle::Instance())) Debugger::LogError("GameClient: the UDP client did not start");

    if (BuildSettings().Debug) {
        const std::string name = std::string(kOverlayTemplate) +
                                 std::string(engine::AssetTypes::ExtensionOf(engine::GameObjectTemplate::kTypeName));
        // The overlay is optional: without its template the client logs a warning and carries on.
        if (auto overlay = Base::ResourceLoader::Load<engine::GameObjectTemplate>(name)) {
            engine::Instantiate(overlay);
        } else {
            Debugger::LogWarning("GameClient: no overlay template " + name);
        }
    }

    // The script object can be made only once the scripts have supplied the function that creates
    // it.
    if (Zorv::Lua::HostCallLuaFunctions::NewLuaObject) {
        _script->MakeScriptObject("Game", luabind::Value::Object(this), "GameClient");
    }
    // luaInit receives this object first, so the script side knows its host before luaAwake runs.
    _script->Forward(_script->luaInit, luabind::Value::Object(this));
    _script->Forward(_script->luaAwake);
}

void GameClient::Start() { _script->Forward(_script->luaStart); }

// Scripts come last, so luaUpdate runs after this frame's sound, timer and network work.
void GameClient::Update() {
    Base::SoundManager::Instance().Update();
    Base::TimerManager::Instance().Update();
    _tcpClient->Run();
    // Relaxed order is enough for a bare counter: no other data is published through it.
    Debugger::frameCount.fetch_add(1, std::memory_order_relaxed);
    _script->Forward(_script->luaUpdate);
}

void GameClient::FixedUpdate() { _script->Forward(_script->luaFixedUpdate); }
void GameClient::LateUpdate() { _script->Forward(_script->luaLateUpdate); }
void GameClient::OnApplicationPause(bool paused) {
    Base::MicRecorder::Instance().OnApplicationPause(paused);
    if (paused) {
        Base::SoundManager::Instance().SystemPause();
    } else {
        Base::SoundManager::Instance().SystemResume();
    }
    _script->Forward(_script->luaOnApplicationPause, luabind::Value(paused));
}
void GameClient::OnApplicationFocus(bool focused) {
    _script->Forward(_script->luaOnApplicationFocus, luabind::Value(focused));
}
void GameClient::OnApplicationQuit() { _script->Forward(_script->luaOnApplicationQuit); }

void GameClient::OnDestroy() {
    // Before the sound manager releases the systems it knows: the recorder's is its worker's.
    Base::MicRecorder::Instance().StopRecord();
    Base::SoundManager::Instance().Release();
    GPSData::Instance().StopGPS();
    // The scripts get their last call while the handles, the table and the script system still
    // exist. After that the handles go, then the table, and LuaManager is released last of these.
    _script->Forward(_script->luaOnDestroy);
    _script->UnbindHandles();
    // Disposing the table: dropping the last host reference lets the scripts collect it.
    _script->luaObj.Reset();
    LuaManager::Instance().Release();
    _tcpClient->Close();
    StopUdp();
    // If another client has already taken over, its _instance and its restarter must stay.
    if (_instance == this) {
        _instance = nullptr;
        LuaManager::Instance().SetGameRestarter(nullptr);
    }
    VoiceServiceManager::Instance().Release();
}

void GameClient::StopUdp() {
    // Detach the handler first, so that it no longer holds the client when that is stopped.
    UDPMsgHandle::Instance().SetClient(nullptr);
    _udpClient->Stop();
}

engine::RoutineHandle GameClient::YieldAndCallback(YieldTarget toYield, std::function<void()> callback) {
    return StartRoutine(engine::WaitThenCall(std::move(toYield), std::move(callback)));
}

// Closes the connections and drops loaded bundles before going back to the "Launch" scene.
// Exceptions derived from std::exception are logged here and not passed on to the script that
// asked for the restart.
void GameClient::RestartGame() {
    try {
        _tcpClient->Close();
        StopUdp();
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        Base::SceneLoader::LoadScene("Launch");
        Base::ResourceManager::UnloadUnusedAssets();
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

void GameClient::ShowFixClient() {
    Debugger::Log("ShowFixClient");
    NativeFunctions::ShowNativeDialog(ScriptText("COMMON_TIP"), ScriptText("SELFUPDATE_FIXCLIENT_TIP"),
                                      ScriptText("COMMON_OK"), ScriptText("COMMON_CANCEL"), [](bool ok) {
                                          if (!ok) return;
                                          // If the downloaded files cannot be deleted, the error
                                          // is logged and the steps below still run.
                                          try {
                                              std::filesystem::remove_all(engine::Application::persistentDataPath() +
                                                                          "/serverfiles");
                                          } catch (const std::exception& e) {
                                              Debugger::LogException(e);
                                          }
                                          auto& settings = engine::StoredSettings::Instance();
                                          settings.SetInt(GameLaunch::kRestartTimes, 0);
                                          settings.SetInt(GameLaunch::kFixGameClient, 1);
                                          // Saved before quitting, so that the next start finds
                                          // the reset counter and the repair flag.
                                          settings.Save();
                                          NativeFunctions::QuiteGame();
                                      });
}

void GameClient::ShowQuitGame() {
    // One quit dialog at a time: further requests are ignored until the open one is answered.
    if (isShowing) return;
    Debugger::Log("ShowQuitGame");
    // Set before the dialog is shown. If the answer came during the call, setting it afterwards
    // would leave it true and block every later request.
    isShowing = true;
    NativeFunctions::ShowNativeDialog(ScriptText("COMMON_TIP"), ScriptText("COMMON_QUIT_GAME"), ScriptText("COMMON_OK"),
                                      ScriptText("COMMON_CANCEL"), [](bool ok) {
                                          isShowing = false;
                                          if (ok) NativeFunctions::QuiteGame();
                                      });
}
