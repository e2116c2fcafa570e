#pragma once
// The device layer's activity (the phone's running app screen), on Linux: quitting, restarting
// the client, and commands of the scripts.
//
// ExecuteNativeFunction takes "Name" or "Name|argument" and answers on NativeCallback with
// "Name|result":
//   Echo|text        → Echo|text                  (a round trip through the device layer)
//   GetNetworkType   → GetNetworkType|0, 1 or 2   (none, Wi-Fi, mobile data)
//   GetUseMemory     → GetUseMemory|<megabytes>
//   GetClipboard     → GetClipboard|<text>
//   GetDeviceModel   → GetDeviceModel|<model>
//   GetLanguage      → GetLanguage|<language of the machine's locale>
// An unknown command is reported to the host's log (NativeLogError) and gets no answer.
#include <functional>
#include <string>

namespace natives {

class Activity {
public:
    Activity() = delete;

    // Ends the client: the frame loop stops after the current frame and the process exits.
    static void QuitGame();

    static void ExecuteNativeFunction(const std::string& command);

    // Restarting the client (after an installation). The hook is what the app does to restart;
    // without one, a restart is requested (restartRequested() turns true) and the frame loop asked
    // to quit, so that the app ends the run and starts itself again. Safe from any thread.
    using RestartHook = std::function<void()>;
    static void SetRestartHook(RestartHook hook);
    static void RestartClient();
    static bool restartRequested();
    // The app calls this once it has acted on the request.
    static void ClearRestartRequest();
};

}  // namespace natives
