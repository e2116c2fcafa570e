#include "launch/GameClientLua.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "launch/GameClient.h"
#include "lua/HostApiBindings.h"
#include "lua/LuaBehaviourBinding.h"
#include "lua/LuaCallHostFunctions.h"
#include "net/TCPClient.h"
#include "lua/LuaManager.h"
#include "lua/SoundBindings.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace {

// From scripts the thing to wait on is nil (one frame) or a number of seconds.
engine::RoutineHandle ScriptYieldAndCallback(GameClient& client, const luabind::Value& toYield,
                                             std::function<void()> callback) {
    GameClient::YieldTarget target;
    if (toYield.kind() == luabind::Value::Kind::Integer || toYield.kind() == luabind::Value::Kind::Number) {
        target = engine::WaitForSeconds{toYield.AsNumber()};
    }
    return client.YieldAndCallback(std::move(target), std::move(callback));
}

ClientBuildSettings ScriptBuildSettings() { return GameClient::BuildSettings(); }

// A failed connect reaches the script as an error carrying the reason.
bool ScriptConnect(Base::TCPClient& client, const std::string& serverIp, int port) {
    if (!client.Connect(serverIp, port)) throw std::runtime_error("Connect " + serverIp + ":" + std::to_string(port) + ": " + client.LastError());
    return true;
}

}  // namespace

void RegisterGameClientApi(luabind::Environment& env) {
    luabind::Class<ClientBuildSettings>(env, "ClientBuildSettings")
        .Property("MiniBuild", &ClientBuildSettings::MiniBuild)
        .Property("SelectIp", &ClientBuildSettings::SelectIp)
        .Property("Debug", &ClientBuildSettings::Debug)
        .Property("UploadLogUrl", &ClientBuildSettings::UploadLogUrl)
        .Property("DownloadName", &ClientBuildSettings::DownloadName);
    luabind::Class<Base::TCPClient>(env, "Base.TCPClient")
        .Method("Connect", &ScriptConnect)
        .Method("Close", &Base::TCPClient::Close)
        .Property("Connected", &Base::TCPClient::Connected);
    luabind::Class<GameClient>(env, "GameClient")
        .Base<engine::Behaviour>()
        .Static("Instance", &GameClient::Instance)
        .Static("BuildSettings", &ScriptBuildSettings)
        .Static("ShowFixClient", &GameClient::ShowFixClient)
        .Static("ShowQuitGame", &GameClient::ShowQuitGame)
        .Static("isShowing", &GameClient::isShowing)
        .Method("RestartGame", &GameClient::RestartGame)
        .Property("TcpClient", &GameClient::TcpClient)
        .Method("YieldAndCallback", &ScriptYieldAndCallback)
        .Property("versionStr", &GameClient::versionStr)
        .Property("bugUploadUrl", &GameClient::bugUploadUrl)
        .Property("gonggaoUrl", &GameClient::gonggaoUrl)
        .Property("gonggaoUrl2", &GameClient::gonggaoUrl2)
        .Property("ips", &GameClient::ips)
        .Property("ports", &GameClient::ports)
        .Property("isShenHe", &GameClient::isShenHe);
}

void InstallGameClientApi() {
    static const bool installed = [] {
        Zorv::Lua::InstallHostApi();
        LuaBehaviourBinding::Install();
        Zorv::Lua::InstallSoundBindings();
        // SendMsg and SetRc4Key go through the live host object's channel, when there is one.
        Zorv::Lua::LuaCallHostFunctions::SetMessageChannel([]() -> Base::LuaPBChannel* {
            GameClient* client = GameClient::Instance();
            return client ? client->PbChannel() : nullptr;
        });
        LuaManager::Instance().AddEnvironmentSetup(&RegisterGameClientApi);
        return true;
    }();
    (void)installed;
}
