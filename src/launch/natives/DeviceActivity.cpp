/*
 * Carries out quitting, restarting and text commands for the client. A command is split into name
 * and argument, answered from the device helpers, and sent back as a message under the same name.
 * A restart runs the installed hook or, without one, sets a flag and asks the frame loop to quit;
 * the flag tells the app a restart from a plain quit.
 */
#include "launch/natives/DeviceActivity.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include "launch/natives/DeviceMessages.h"
#include "launch/natives/DeviceNativeHelper.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/engine/scene/FrameLoop.h"

namespace natives {
namespace {

// The lock guards only the hook; requested is atomic and is used without it.
struct Restart {
    std::mutex lock;
    Activity::RestartHook hook;
    std::atomic<bool> requested{false};
};

Restart& GetRestart() {
    static Restart* restart = new Restart;
    return *restart;
}

// Keeps two decimals, so 512.5 becomes "512.50".
std::string MegabytesText(float mb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(mb));
    return text;
}

}  // namespace

void Activity::QuitGame() { engine::FrameLoop::RequestQuit(); }

void Activity::ExecuteNativeFunction(const std::string& command) {
    const size_t bar = command.find(kFieldSeparator);
    // Without a separator bar is npos, and the whole command is the name. Only the first one
    // splits: "Echo|a|b" has the argument "a|b".
    const std::string name = command.substr(0, bar);
    const std::string argument = bar == std::string::npos ? std::string() : command.substr(bar + 1);
    std::string result;
    if (name == "Echo") {
        result = argument;
    } else if (name == "GetNetworkType") {
        result = std::to_string(NativeHelper::GetNetworkType());
    } else if (name == "GetUseMemory") {
        result = MegabytesText(NativeHelper::GetUseMemory());
    } else if (name == "GetClipboard") {
        result = NativeHelper::GetTextFromClipboard();
    } else if (name == "GetDeviceModel") {
        result = engine::DeviceInfo::Current().deviceModel;
    } else if (name == "GetLanguage") {
        result = engine::Application::systemLanguage();
    } else {
        DeviceMessages::LogError("ExecuteNativeFunction: unknown command \"" + name + "\"");
        return;
    }
    // An empty result is still answered, with nothing after the separator.
    DeviceMessages::Callback(name + kFieldSeparator + result);
}

void Activity::SetRestartHook(RestartHook hook) {
    Restart& restart = GetRestart();
    std::lock_guard<std::mutex> guard(restart.lock);
    restart.hook = std::move(hook);
}

void Activity::RestartClient() {
    Restart& restart = GetRestart();
    RestartHook hook;
    {
        std::lock_guard<std::mutex> guard(restart.lock);
        // Copied so that the hook runs with the lock free and may itself call SetRestartHook.
        hook = restart.hook;
    }
    if (hook) {
        hook();
        return;
    }
    // Set before the quit request, so that whoever sees the loop end already finds the flag.
    restart.requested.store(true);
    engine::FrameLoop::RequestQuit();
}

bool Activity::restartRequested() { return GetRestart().requested.load(); }

void Activity::ClearRestartRequest() { GetRestart().requested.store(false); }

}  // namespace natives
