/*
 * Builds the table of functions through which the self-update flow reaches the scripts, the host
 * object, the build settings and the native dialogs, and installs it once. The gateway and music
 * calls go through Script, which checks that they can run. The host object is looked up at each
 * use, and the calls that only change its data do nothing while there is none.
 */
#include "launch/UpdateHostWiring.h"

#include <string_view>

#include "launch/GameClient.h"
#include "launch/NativeFunctions.h"
#include "log/Debugger.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "lua/ScriptText.h"
#include "update/SelfUpdateManager.h"

namespace {

using Zorv::Lua::HostCallLuaFunctions;

// A script function that is missing, or an environment that does not run, gives an empty answer;
// the flow then fails the step with its own code. What a script throws goes on to the flow's
// boundary, which logs it.
template <class Handle, class... Args>
auto Script(const Handle& handle, const Args&... args) -> decltype(handle(args...)) {
    using Result = decltype(handle(args...));
    // Result() is an empty text for a string type and is also legal for void, so the same template
    // fits functions that return nothing.
    if (!handle || !LuaManager::Instance().IsLuaRunning()) return Result();
    return handle(args...);
}

Base::UpdateHost MakeHost() {
    Base::UpdateHost host;
    host.startUpdate = [] { LuaManager::Instance().StartUpdate(); };
    host.getGatewayUrl = [] { return Script(HostCallLuaFunctions::GetGatewayUrl); };
    host.getGatewayUrl2 = [] { return Script(HostCallLuaFunctions::GetGatewayUrl2); };
    host.getGatewayStr = [](const std::string& codeVersion) {
        // The string outlives the call, so the view stays valid while the script function runs.
        return Script(HostCallLuaFunctions::GetGatewayStr, std::string_view(codeVersion));
    };
    host.startBGM = [] { Script(HostCallLuaFunctions::StartBGM); };
    host.getLanguage = [](const std::string& key) { return Zorv::Lua::ScriptText(key); };
    host.clearServerAddresses = [] {
        if (GameClient* client = GameClient::Instance()) {
            client->ips.clear();
            client->ports.clear();
        }
    };
    // Appends to both lists in one call, so inputs of equal length keep their pairs aligned: two
    // addresses and two ports added to lists of three land at positions 3 and 4 in each.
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
    // A missing host object is logged here, unlike in the calls above, because the restart would
    // otherwise fail without a trace.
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
        // The answer's value is ignored, so any answer runs onOk. It is moved into the callback
        // because the answer may come after this function has returned.
        NativeFunctions::ShowNativeDialog(title, message, ok, [onOk = std::move(onOk)](bool) {
            if (onOk) onOk();
        });
    };
    host.quitGame = [] { NativeFunctions::QuiteGame(); };
    return host;
}

}  // namespace

void InstallUpdateHost() {
    // A local static is initialised once even when threads race, which makes the lambda a run-once
    // block. If it throws, the next call tries again.
    static const bool installed = [] {
        Base::SelfUpdateManager::Instance().SetHost(MakeHost());
        return true;
    }();
    (void)installed;
}
