#pragma once
// The messages the device layer sends to the host, and how they are sent.
//
// Every message is one string for one method of the object "NativeInterfaceHelper":
//   NativeCallback   free text, the answer to a command of the scripts (ExecuteNativeFunction)
//   NativeCallback2  kind "|" value ["|" request id]:
//                      PickPhoto|<image path>           ("" when nothing was picked)
//                      GetPermission|<0 granted, else refused>|<id>
//                      NativeDialog|<0 OK, else cancel>|<id>
//                      Headset|<0 plugged in, else unplugged>
//   NativeLog        a line for the host's log
//   NativeLogError   an error line for the host's log
// They travel through the engine's object messages, so they may be sent from any thread and always
// arrive on the main thread, at the start of a coming frame.
#include <string>
#include <string_view>

namespace natives {

inline constexpr std::string_view kReceiverObject = "NativeInterfaceHelper";

inline constexpr std::string_view kNativeCallback = "NativeCallback";
inline constexpr std::string_view kNativeCallback2 = "NativeCallback2";
inline constexpr std::string_view kNativeLog = "NativeLog";
inline constexpr std::string_view kNativeLogError = "NativeLogError";

inline constexpr std::string_view kKindPickPhoto = "PickPhoto";
inline constexpr std::string_view kKindGetPermission = "GetPermission";
inline constexpr std::string_view kKindNativeDialog = "NativeDialog";
inline constexpr std::string_view kKindHeadset = "Headset";

inline constexpr char kFieldSeparator = '|';
// "Yes" in every value field; the device layer says "no" with kNo.
inline constexpr std::string_view kYes = "0";
inline constexpr std::string_view kNo = "1";

class DeviceMessages {
public:
    DeviceMessages() = delete;

    static void Send(std::string_view method, std::string text);
    static void Callback(std::string text) { Send(kNativeCallback, std::move(text)); }
    // kind|value, or kind|value|id when the kind carries a request id.
    static void Callback2(std::string_view kind, std::string_view value);
    static void Callback2(std::string_view kind, std::string_view value, int requestId);
    static void Log(std::string text) { Send(kNativeLog, std::move(text)); }
    static void LogError(std::string text) { Send(kNativeLogError, std::move(text)); }
};

}  // namespace natives
