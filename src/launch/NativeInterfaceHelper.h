#pragma once
// NativeInterfaceHelper: the component that receives the device layer's messages.
//
// The device layer addresses its messages to the scene object "NativeInterfaceHelper" by method
// name (DeviceMessages.h gives the forms), so the boot creates that object once and keeps it
// across scene changes (CreateReceiver). Messages arrive on the main thread:
//   NativeCallback(str)   logged, then handed to the scripts' "NativeCallback" (SetScriptCallback)
//   NativeCallback2(str)  logged, split at "|" and dispatched on its kind: PickPhoto to the photo
//                         helper (SetPhotoPickedHandler), GetPermission and NativeDialog to
//                         NativeFunctions by request id, Headset accepted without effect; other
//                         kinds are ignored. Too few fields: dropped, the missing field logged as
//                         an error. An id that is not a decimal number counts as 0 (no request
//                         has it), with a warning.
//   NativeLog(str), NativeLogError(str)  "NATIVE : " + str in the log (as an error for the second)
// A handler that throws is logged; no message can bring the receiver down.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/scene/Component.h"

class NativeInterfaceHelper : public engine::Component {
public:
    NativeInterfaceHelper();

    // A new object "NativeInterfaceHelper", kept across scene changes, with this component.
    static std::shared_ptr<NativeInterfaceHelper> CreateReceiver();

    // A command of the scripts for the device layer; its answers come back as NativeCallback.
    static void ExecuteNative(const std::string& str);

    // Set by the Lua host once the scripts run; until then NativeCallback messages are only logged.
    using TextHandler = std::function<void(const std::string&)>;
    static void SetScriptCallback(TextHandler handler);
    // Set by the photo helper: the path of a picked or cropped picture ("" when nothing was picked).
    static void SetPhotoPickedHandler(TextHandler handler);

    void NativeCallback(const std::string& str);
    void NativeCallback2(const std::string& str);
    void NativeLog(const std::string& str);
    void NativeLogError(const std::string& str);
};
