/*
 * Builds the text of the host messages and hands them to the engine's object messages for one
 * fixed receiver. Both Callback2 forms join their fields with the separator and go out through
 * Send.
 */
#include "launch/natives/DeviceMessages.h"

#include <utility>

#include "platform/engine/scene/ObjectMessage.h"

namespace natives {

void DeviceMessages::Send(std::string_view method, std::string text) {
    engine::SendMessageToObject(std::string(kReceiverObject), std::string(method), std::move(text));
}

void DeviceMessages::Callback2(std::string_view kind, std::string_view value) {
    std::string text(kind);
    text += kFieldSeparator;
    text += value;
    Send(kNativeCallback2, std::move(text));
}

// Permission request 7, when granted, becomes "GetPermission|0|7".
void DeviceMessages::Callback2(std::string_view kind, std::string_view value, int requestId) {
    std::string text(kind);
    text += kFieldSeparator;
    text += value;
    text += kFieldSeparator;
    text += std::to_string(requestId);
    Send(kNativeCallback2, std::move(text));
}

}  // namespace natives
