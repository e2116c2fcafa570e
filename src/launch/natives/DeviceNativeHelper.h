#pragma once
// The device layer's static helper (the phone's "com.game.natives.NativeHelper"), on Linux.
//
// Same operations and arguments as on the phone; answers that come later go to the host as
// NativeCallback2 messages (DeviceMessages.h), never as direct calls, and follow the device
// profile (DeviceProfile.h). The host calls these from the main thread; they are safe from any.
#include <string>

namespace natives {

class NativeHelper {
public:
    NativeHelper() = delete;

    // Answers "GetPermission|0|id" when the profile grants the type (1-9), "GetPermission|1|id"
    // when it refuses it or the type is unknown (logged).
    static void getPermission(int requestId, int permissionType);

    // Answers "NativeDialog|0|id" (OK) or "NativeDialog|1|id" (cancel) as the profile says. A
    // dialog with an empty cancel label has only the OK button, so it is always answered OK.
    // "ask" blocks the caller while the terminal answers, as a modal dialog would.
    static void ShowNativeDialog(int requestId, const std::string& title, const std::string& message,
                                 const std::string& ok, const std::string& cancel);

    // Kept in memory for the process.
    static void CopyTextToClipboard(const std::string& text);
    static std::string GetTextFromClipboard();

    // Resident memory of this process in megabytes (/proc/self/status, else /proc/self/statm);
    // 0 when neither can be read.
    static float GetUseMemory();

    // 0 none, 1 Wi-Fi, 2 mobile data: the profile's choice, else what the machine shows.
    static int GetNetworkType();

    // Installs the client package at `path`: it must be a package of this application (a zip with
    // a manifest naming the same identifier). It is copied beside the installed package file (or
    // the profile's install target), flushed to disk and renamed over it, so the old package stays
    // whole until the new one is complete; then the client is restarted (DeviceActivity.h).
    // False (reported to the host's log) when nothing was installed; the old package is untouched.
    static bool InstallApk(const std::string& path);
};

}  // namespace natives
