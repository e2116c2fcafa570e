/*
 * Exposes the host object, the launch classes and the device bridge to Lua, and gathers the other
 * binding sets behind a single install call. InstallGameClientApi does its work once per process:
 * it installs those sets, hands over a lookup for the message channel and adds
 * RegisterGameClientApi as an environment setup. That setup then describes the classes to an
 * environment it is given. Script waits go through TargetOf, which turns the Lua value into
 * something GameClient::YieldAndCallback can wait on.
 */
#include "launch/GameClientLua.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "launch/GameClient.h"
#include "launch/EnginePollHelper.h"
#include "launch/GameLaunch.h"
#include "launch/IOSVersionCode.h"
#include "launch/NativeFunctions.h"
#include "launch/NativeInterfaceHelper.h"
#include "lua/bindings/AacBindings.h"
#include "lua/bindings/EffectBindings.h"
#include "lua/bindings/LocationBindings.h"
#include "lua/bindings/VoiceBindings.h"
#include "lua/bindings/PhotoBindings.h"
#include "lua/bindings/RichTextBindings.h"
#include "lua/bindings/UploadBindings.h"
#include "lua/bindings/VideoBindings.h"
#include "lua/bindings/DownloadBindings.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/LuaBehaviourBinding.h"
#include "lua/bindings/MicrophoneBindings.h"
#include "lua/LuaCallHostFunctions.h"
#include "net/TCPClient.h"
#include "net/UDPClient.h"
#include "lua/LuaManager.h"
#include "lua/bindings/LogBindings.h"
#include "lua/bindings/NetBindings.h"
#include "lua/bindings/ResourceBindings.h"
#include "lua/bindings/RelaySingBindings.h"
#include "lua/bindings/RoomBindings.h"
#include "lua/bindings/SceneHostBindings.h"
#include "lua/bindings/SoundBindings.h"
#include "lua/bindings/UpdateBindings.h"
#include "lua/bindings/WidgetBindings.h"
#include "lua/bindings/ScreenBindings.h"
#include "lua/bindings/UiBindings.h"
#include "lua/bindings/WorldBindings.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace {

// What a script can wait on: seconds, a routine it started before (its handle), an engine
// operation, or nil for one frame (nil arrives as a null operation).
engine::Routine RunToEnd(engine::RoutineHandle routine) { co_await routine; }

// A wait that is not a finite number would never end, the callback never come: refused.
GameClient::YieldTarget TargetOf(double seconds) {
    // isfinite turns away NaN and both infinities. Zero and negative numbers pass and are handed
    // on unchanged.
    if (!std::isfinite(seconds)) throw std::invalid_argument("YieldAndCallback: seconds must be a finite number");
    return engine::WaitForSeconds{seconds};
}
// RunToEnd takes the handle by value, so its coroutine keeps a copy of its own; the reference
// received here need not outlive this call.
GameClient::YieldTarget TargetOf(const engine::RoutineHandle& routine) { return RunToEnd(routine); }
GameClient::YieldTarget TargetOf(const std::shared_ptr<engine::AsyncOperation>& operation) {
    // monostate is the empty alternative of the wait target. Without this test a null pointer
    // would be handed on as if it were an operation to wait for.
    if (!operation) return std::monostate{};
    return operation;
}

// T is spelled out by the registrations below (a double, or a const reference to a handle or an
// operation), so the matching TargetOf overload is picked at compile time.
template <class T>
engine::RoutineHandle ScriptYieldAndCallback(GameClient& client, T toYield, std::function<void()> callback) {
    // When TargetOf refuses the seconds, the exception leaves before YieldAndCallback is entered:
    // no routine starts and the callback is not called.
    return client.YieldAndCallback(TargetOf(toYield), std::move(callback));
}

// The host API's form: the live host object waits.
template <class T>
engine::RoutineHandle HostYieldAndCallback(T toYield, std::function<void()> callback) {
    // Looked up on each call rather than remembered, because the host object can be destroyed and
    // created again by a restart.
    GameClient* client = GameClient::Instance();
    if (client == nullptr) throw std::runtime_error("YieldAndCallback: there is no host object");
    // With a const reference as T the move takes nothing from the caller's object: the parameter
    // binds to it as a const reference again. Only the callback is really moved.
    return ScriptYieldAndCallback<T>(*client, std::move(toYield), std::move(callback));
}

using Seconds = double;
using Handle = const engine::RoutineHandle&;
using Operation = const std::shared_ptr<engine::AsyncOperation>&;

// Default arguments do not survive a function pointer: one function per form.
void ShowDialog(const std::string& title, const std::string& message, const std::string& ok, const std::string& cancel,
                NativeFunctions::Callback callback) {
    NativeFunctions::ShowNativeDialog(title, message, ok, cancel, std::move(callback));
}
// Registered under the same Lua name as ShowDialog; the two forms differ by the cancel text.
void ShowOneButtonDialog(const std::string& title, const std::string& message, const std::string& ok,
                         NativeFunctions::Callback callback) {
    NativeFunctions::ShowNativeDialog(title, message, ok, std::move(callback));
}

// Returns a copy, so a script holds a record of its own and not a reference into GameClient's.
// Each read of the property asks BuildSettings() again, so a record that was empty after a failed
// read can be filled on a later one.
ClientBuildSettings ScriptBuildSettings() { return GameClient::BuildSettings(); }

}  // namespace

// Runs for each environment that is set up, so it only describes classes and keeps no state. Work
// that must happen once per process belongs in InstallGameClientApi.
void RegisterGameClientApi(luabind::Environment& env) {
    luabind::Class<ClientBuildSettings>(env, "ClientBuildSettings")
        .Property("MiniBuild", &ClientBuildSettings::MiniBuild)
        .Property("SelectIp", &ClientBuildSettings::SelectIp)
        .Property("Debug", &ClientBuildSettings::Debug)
        .Property("UploadLogUrl", &ClientBuildSettings::UploadLogUrl)
        .Property("DownloadName", &ClientBuildSettings::DownloadName);
    // The strings are the names scripts use, so renaming a C++ member must leave them as they are.
    // YieldAndCallback is entered three times, one entry for each kind of wait target. PbChannel
    // is not bound: scripts reach the channel through the host calls SendMsg and SetRc4Key.
    luabind::Class<GameClient>(env, "GameClient")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", &GameClient::Instance)
        .StaticProperty("BuildSettings", &ScriptBuildSettings)
        .Static("ShowFixClient", &GameClient::ShowFixClient)
        .Static("ShowQuitGame", &GameClient::ShowQuitGame)
        .Static("isShowing", &GameClient::isShowing)
        .Method("RestartGame", &GameClient::RestartGame)
        .Property("TcpClient", &GameClient::TcpClient)
        .Property("UdpClient", &GameClient::UdpClient)
        .Method("YieldAndCallback", &ScriptYieldAndCallback<Seconds>)
        .Method("YieldAndCallback", &ScriptYieldAndCallback<Handle>)
        .Method("YieldAndCallback", &ScriptYieldAndCallback<Operation>)
        .Property("versionStr", &GameClient::versionStr)
        .Property("bugUploadUrl", &GameClient::bugUploadUrl)
        .Property("gonggaoUrl", &GameClient::gonggaoUrl)
        .Property("gonggaoUrl2", &GameClient::gonggaoUrl2)
        .Property("ips", &GameClient::ips)
        .Property("ports", &GameClient::ports)
        .Property("isShenHe", &GameClient::isShenHe);
    // bootFailure is bound as a function, so a read gives the result of the latest boot and not
    // the one from registration time.
    luabind::Class<GameLaunch>(env, "GameLaunch")
        .Base<engine::Behaviour>()
        .Static("OnClickRepair", &GameLaunch::OnClickRepair)
        .StaticProperty("bootFailure", &GameLaunch::bootFailure);
    luabind::Class<IOSVersionCode>(env, "IOSVersionCode").Static("GetIOSVersionCode", &IOSVersionCode::GetIOSVersionCode);
    // Lets a script poll an operation it holds, besides passing it to YieldAndCallback.
    luabind::Class<engine::AsyncOperation>(env, "engine.AsyncOperation")
        .Property("isDone", &engine::AsyncOperation::isDone)
        .Property("progress", &engine::AsyncOperation::progress);
    // The same three wait forms as on GameClient, but without an object argument: they find the
    // live host object themselves and raise an error when there is none.
    luabind::Class<Zorv::Lua::LuaCallHostFunctions>(env, "Zorv.Lua.LuaCallHostFunctions")
        .Static("YieldAndCallback", &HostYieldAndCallback<Seconds>)
        .Static("YieldAndCallback", &HostYieldAndCallback<Handle>)
        .Static("YieldAndCallback", &HostYieldAndCallback<Operation>);

    using Permission = NativeFunctions::PermissionType;
    // The numbers of PermissionType are taken from the C++ enum, so both sides agree even if its
    // values change. A permission added there stays unknown to scripts until it gets an entry
    // here.
    luabind::Class<NativeFunctions>(env, "NativeFunctions")
        .Static("ShowNativeDialog", &ShowDialog)
        .Static("ShowNativeDialog", &ShowOneButtonDialog)
        .Static("GetPermission", &NativeFunctions::GetPermission)
        .Static("CopyTextToClipboard", &NativeFunctions::CopyTextToClipboard)
        .Static("GetTextFromClipboard", &NativeFunctions::GetTextFromClipboard)
        .Static("GetUseMemory", &NativeFunctions::GetUseMemory)
        .Static("QuiteGame", &NativeFunctions::QuiteGame)
        .StaticProperty("isShowingDialog", &NativeFunctions::isShowingDialog)
        .Enum("PermissionType", {{"CALENDAR", static_cast<int>(Permission::CALENDAR)},
                                 {"CAMERA", static_cast<int>(Permission::CAMERA)},
                                 {"CONTACTS", static_cast<int>(Permission::CONTACTS)},
                                 {"LOCATION", static_cast<int>(Permission::LOCATION)},
                                 {"MICROPHONE", static_cast<int>(Permission::MICROPHONE)},
                                 {"PHONE", static_cast<int>(Permission::PHONE)},
                                 {"SENSORS", static_cast<int>(Permission::SENSORS)},
                                 {"SMS", static_cast<int>(Permission::SMS)},
                                 {"STORAGE", static_cast<int>(Permission::STORAGE)}});
    luabind::Class<NativeInterfaceHelper>(env, "NativeInterfaceHelper")
        .Static("ExecuteNative", &NativeInterfaceHelper::ExecuteNative);
    luabind::Class<EnginePollHelper>(env, "EnginePollHelper")
        .Static("CreateEnginePollHelper", &EnginePollHelper::CreateEnginePollHelper)
        .Static("DestroyEnginePollHelper", &EnginePollHelper::DestroyEnginePollHelper);
    luabind::Class<IOSVersionCode>(env, "IOSVersionCode").Static("GetIOSVersionCode", &IOSVersionCode::GetIOSVersionCode);
}

// GameLaunch::InitSystems calls this on every boot, restarts included, so a repeated call must do
// nothing.
void InstallGameClientApi() {
    // The initialiser of a function-local static runs on the first call only. If one of the
    // installs throws, the static stays uninitialised and the next call runs the whole list again
    // from the top.
    static const bool installed = [] {
        Zorv::Lua::InstallHostApi();
        LuaBehaviourBinding::Install();
        Zorv::Lua::InstallSoundBindings();
        Zorv::Lua::InstallMicrophoneBindings();
        Zorv::Lua::InstallAacBindings();
        Zorv::Lua::InstallRoomBindings();
        Zorv::Lua::InstallRelaySingBindings();
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallEffectBindings();
        Zorv::Lua::InstallWidgetBindings();
        Zorv::Lua::InstallRichTextBindings();
        Zorv::Lua::InstallWorldBindings();
        Zorv::Lua::InstallScreenBindings();
        Zorv::Lua::InstallSceneHostBindings();
        Zorv::Lua::InstallLogBindings();
        Zorv::Lua::InstallNetBindings();
        Zorv::Lua::InstallResourceBindings();
        Zorv::Lua::InstallPhotoBindings();
        Zorv::Lua::InstallLocationBindings();
        Zorv::Lua::InstallVoiceBindings();
        Zorv::Lua::InstallUploadBindings();
        Zorv::Lua::InstallVideoBindings();
        Zorv::Lua::InstallDownloadBindings();
        Zorv::Lua::InstallUpdateBindings();
        // SendMsg and SetRc4Key go through the live host object's channel, when there is one.
        Zorv::Lua::LuaCallHostFunctions::SetMessageChannel([]() -> Base::LuaPBChannel* {
            // The client is fetched inside the lambda and not captured, so a host object created
            // later, or a new one after a scene reload, is the one found.
            GameClient* client = GameClient::Instance();
            return client ? client->PbChannel() : nullptr;
        });
        // Only stores the function; the classes are registered when an environment runs its
        // setups. InitSystems therefore calls this install before LuaManager::Init.
        LuaManager::Instance().AddEnvironmentSetup(&RegisterGameClientApi);
        // The value carries no information; it only gives the static something to be initialised
        // with.
        return true;
    }();
    (void)installed;
}
