#pragma once
// NativeFunctions: the host's calls to the device layer, and the callbacks of the requests the
// device layer answers later (system dialogs, permissions).
//
// Every request gets the next id (from 1, shared by dialogs and permissions) and its callback waits
// under that id until NativeInterfaceHelper hands over the device layer's answer, on the main
// thread. An answer is used once; an answer for an id that is not waiting is logged and dropped
// (a dialog answer still clears isShowingDialog). An unanswered request waits for good.
// Calls are meant for the main thread; the state is guarded all the same.
#include <functional>
#include <string>

class NativeFunctions {
public:
    NativeFunctions() = delete;

    // Passed to the device layer as its number.
    enum class PermissionType : int {
        CALENDAR = 1,
        CAMERA = 2,
        CONTACTS = 3,
        LOCATION = 4,
        MICROPHONE = 5,
        PHONE = 6,
        SENSORS = 7,
        SMS = 8,
        STORAGE = 9,
    };

    using Callback = std::function<void(bool)>;

    // callback(true) for OK, callback(false) for cancel.
    static void ShowNativeDialog(const std::string& title, const std::string& message, const std::string& ok,
                                 const std::string& cancel, Callback callback);
    // A one-button dialog: the cancel label is empty.
    static void ShowNativeDialog(const std::string& title, const std::string& message, const std::string& ok,
                                 Callback callback);
    static void OnNativeDialogCallback(int id, bool b);

    static void GetPermission(PermissionType type, Callback callback);
    static void OnGetPermisshionCallback(int id, bool b);

    static void CopyTextToClipboard(const std::string& str);
    static std::string GetTextFromClipboard();
    // Megabytes.
    static float GetUseMemory();
    // Ends the client.
    static void QuiteGame();

    static bool isShowingDialog();
    // The last id handed out (0 before the first request).
    static int lastRequestId();
    static bool IsPending(int id);
};
