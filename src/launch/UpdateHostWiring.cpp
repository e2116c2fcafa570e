#include "launch/UpdateHostWiring.h"

#include <exception>

#include "launch/GameClient.h"
#include "launch/NativeFunctions.h"
#include "log/Debugger.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "update/SelfUpdateManager.h"

namespace {

using Zorv::Lua::HostCallLuaFunctions;

// A script function that is missing, or that fails, gives an empty answer; the flow then fails
// the step with its own code, and the error is in the log.
template <class Call>
auto ScriptCall(Call call) -> decltype(call()) {
    using Result = decltype(call());
    if (!LuaManager::Instance().IsLuaRunning()) return Result();
    try {
        return call();
    } catch (const std::exception& e) {
        Debugger::LogError(e.what());
        return Result();
    }
}

Base::UpdateHost MakeHost() {
    Base::UpdateHost host;
    host.startUpdate = [] { LuaManager::Instance().StartUpdate(); };
    host.getGatewayUrl = [] {
        return ScriptCall([] { return HostCallLuaFunctions::GetGatewayUrl ? HostCallLuaFunctions::GetGatewayUrl() : std::string(); });
    };
    host.getGatewayUrl2 = [] {
        return ScriptCall([] { return HostCallLuaFunctions::GetGatewayUrl2 ? HostCallLuaFunctions::GetGatewayUrl2() : std::string(); });
    };
    host.getGatewayStr = [](const std::string& codeVersion) {
        return ScriptCall([&] {
            return HostCallLuaFunctions::GetGatewayStr ? HostCallLuaFunctions::GetGatewayStr(codeVersion) : std::string();
        });
    };
    host.startBGM = [] {
        ScriptCall([] {
            if (HostCallLuaFunctions::StartBGM) HostCallLuaFunctions::StartBGM();
        });
    };
    host.getLanguage = [](const std::string& key) {
        return ScriptCall([&] { return HostCallLuaFunctions::GetLanguage ? HostCallLuaFunctions::GetLanguage(key) : key; });
    };
    host.clearServerAddresses = [] {
        if (GameClient* client = GameClient::Instance()) {
            client->ips.clear();
            client->ports.clear();
        }
    };
    host.addServerAddresses = [](const std::vector<std::string>& ips, const std::vector<int>& ports) {
        if (GameClient* client = GameClient::Instance()) {
            client->ips.insert(client->ips.end(), ips.begin(), ips.end());
            client->ports.insert(client->ports.end(), ports.begin(), ports.end());
        }
    };
    host.setShenHe = [](bool isShenHe) {
        if (GameClient* client = GameClient::Instance()) client->isShenHe = isShenHe;
    };
    host.setVersionStr = [](const std::string& versionStr) {
        if (GameClient* client = GameClient::Instance()) client->versionStr = versionStr;
    };
    host.restartGame = [] {
        if (GameClient* client = GameClient::Instance()) {
            client->RestartGame();
        } else {
            Debugger::LogError("SelfUpdateManager: no host object to restart the game");
        }
    };
    host.isMiniBuild = [] { return GameClient::BuildSettings().MiniBuild; };
    host.downloadName = [] { return GameClient::BuildSettings().DownloadName; };
    host.showOneButtonDialog = [](const std::string& title, const std::string& message, const std::string& ok,
                                  std::function<void()> onOk) {
        NativeFunctions::ShowNativeDialog(title, message, ok, [onOk = std::move(onOk)](bool) {
            if (onOk) onOk();
        });
    };
    host.quitGame = [] { NativeFunctions::QuiteGame(); };
    return host;
}

}  // namespace

void InstallUpdateHost() {
    static const bool installed = [] {
        Base::SelfUpdateManager::Instance().SetHost(MakeHost());
        return true;
    }();
    (void)installed;
}
