#pragma once
// UpdateHost: what the self-update flow needs from the layers above it: the script functions it
// calls, the host object's server lists, flags and restart, the build settings and the native
// dialogs. The client's start-up fills it in (launch/); tests fill it with their own functions.
// An empty member is skipped (a function with a result then gives an empty value). Main thread.
#include <functional>
#include <string>
#include <vector>

namespace Base {

struct UpdateHost {
    // Script host: the update has begun (disarms the start-up watchdog).
    std::function<void()> startUpdate;
    // Script functions.
    std::function<std::string()> getGatewayUrl;
    std::function<std::string()> getGatewayUrl2;
    std::function<std::string(const std::string& codeVersion)> getGatewayStr;
    std::function<void()> startBGM;
    std::function<std::string(const std::string& key)> getLanguage;
    // Host object.
    std::function<void()> clearServerAddresses;
    std::function<void(const std::vector<std::string>& ips, const std::vector<int>& ports)> addServerAddresses;
    std::function<void(bool isShenHe)> setShenHe;
    std::function<void(const std::string& versionStr)> setVersionStr;
    std::function<void()> restartGame;
    // Build settings.
    std::function<bool()> isMiniBuild;
    std::function<std::string()> downloadName;
    // Native bridge.
    std::function<void(const std::string& title, const std::string& message, const std::string& ok,
                       std::function<void()> onOk)>
        showOneButtonDialog;
    std::function<void()> quitGame;
};

}  // namespace Base
