/*
 * Receives text messages from the device layer in a scene component and routes them. The
 * constructor binds four message names to member functions; NativeCallback passes its text on
 * whole, while NativeCallback2 splits it and picks the target by the first field. The two
 * replaceable handlers live in process-wide state, not in the component, so they can be set before
 * a receiver exists.
 */
#include "launch/NativeInterfaceHelper.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/natives/DeviceActivity.h"
#include "launch/natives/DeviceMessages.h"
#include "launch/NativeFunctions.h"
#include "log/Debugger.h"
#include "platform/engine/scene/SceneObject.h"

namespace {

// The lock guards both handlers. Either may be empty, and RunHandler then does nothing.
struct ReceiverHooks {
    std::mutex lock;
    NativeInterfaceHelper::TextHandler script;
    NativeInterfaceHelper::TextHandler photoPicked;
};

ReceiverHooks& GetReceiverHooks() {
    static ReceiverHooks* handlers = new ReceiverHooks;
    return *handlers;
}

// The pointer to member lets one function serve both handlers. Returning a copy means the handler
// runs without the lock, so it may replace itself through a setter, and the copy being run stays
// intact.
NativeInterfaceHelper::TextHandler HandlerCopy(NativeInterfaceHelper::TextHandler ReceiverHooks::*which) {
    ReceiverHooks& handlers = GetReceiverHooks();
    std::lock_guard<std::mutex> guard(handlers.lock);
    return handlers.*which;
}

// The text in what only prefixes the log entry, to tell which handler threw.
void RunHandler(const NativeInterfaceHelper::TextHandler& handler, const std::string& text, const char* what) {
    if (!handler) return;
    try {
        handler(text);
    } catch (const std::exception& e) {
        Debugger::LogException(std::string(what) + " : " + e.what());
    } catch (...) {
        Debugger::LogException(std::string(what) + " : unknown exception");
    }
}

// The views point into the caller's text, which must outlive the result. Empty fields are kept:
// "a||b" gives "a", "" and "b", and an empty text gives one empty field.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t bar = text.find(natives::kFieldSeparator);
        // For the last field bar is npos, which substr takes as the whole rest of the text.
        fields.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        text.remove_prefix(bar + 1);
    }
}

// A decimal integer with an optional sign and surrounding blanks; anything else is 0.
int ParseId(std::string_view field) {
    while (!field.empty() && std::isspace(static_cast<unsigned char>(field.front()))) field.remove_prefix(1);
    while (!field.empty() && std::isspace(static_cast<unsigned char>(field.back()))) field.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    int id = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
    // The number must fill the whole field: "12x" is refused because end stops at the x, although
    // 12 was read. A value too large for int is refused through ec.
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
        Debugger::LogWarning("NativeCallback2 : request id \"" + std::string(field) + "\" is not a number, taken as 0");
        return 0;
    }
    return id;
}

// The count in needed includes the kind itself, so 2 asks for one field after it.
bool HasFields(const std::vector<std::string_view>& fields, size_t needed, std::string_view kind,
               const char* missing) {
    if (fields.size() >= needed) return true;
    Debugger::LogError("NativeCallback2 : " + std::string(kind) + " message without its " + missing + ", dropped");
    return false;
}

}  // namespace

// The lambdas capture this, so they may run only while the component is alive.
NativeInterfaceHelper::NativeInterfaceHelper() {
    RegisterMessageHandler(std::string(natives::kNativeCallback), [this](const std::string& s) { NativeCallback(s); });
    RegisterMessageHandler(std::string(natives::kNativeCallback2), [this](const std::string& s) { NativeCallback2(s); });
    RegisterMessageHandler(std::string(natives::kNativeLog), [this](const std::string& s) { NativeLog(s); });
    RegisterMessageHandler(std::string(natives::kNativeLogError), [this](const std::string& s) { NativeLogError(s); });
}

std::shared_ptr<NativeInterfaceHelper> NativeInterfaceHelper::CreateReceiver() {
    const auto object = engine::SceneObject::Create(std::string(natives::kReceiverObject));
    auto helper = object->AddComponent<NativeInterfaceHelper>();
    engine::SceneObject::DontDestroyOnLoad(object.get());
    return helper;
}

void NativeInterfaceHelper::ExecuteNative(const std::string& str) {
    Debugger::Log("ExecuteNative : \n" + str);
    natives::Activity::ExecuteNativeFunction(str);
}

void NativeInterfaceHelper::SetScriptCallback(TextHandler handler) {
    ReceiverHooks& handlers = GetReceiverHooks();
    std::lock_guard<std::mutex> guard(handlers.lock);
    handlers.script = std::move(handler);
}

void NativeInterfaceHelper::SetPhotoPickedHandler(TextHandler handler) {
    ReceiverHooks& handlers = GetReceiverHooks();
    std::lock_guard<std::mutex> guard(handlers.lock);
    handlers.photoPicked = std::move(handler);
}

void NativeInterfaceHelper::NativeCallback(const std::string& str) {
    Debugger::Log("NativeCallback : \n" + str);
    RunHandler(HandlerCopy(&ReceiverHooks::script), str, "NativeCallback");
}

void NativeInterfaceHelper::NativeCallback2(const std::string& str) {
    Debugger::Log("NativeCallback2 : \n" + str);
    const std::vector<std::string_view> fields = Split(str);
    // Split returns at least one field, so index 0 exists even for an empty message.
    const std::string_view kind = fields[0];
    if (kind == natives::kKindPickPhoto) {
        if (!HasFields(fields, 2, kind, "image path")) return;
        // A path may hold the separator itself: the whole rest of the message is the path.
        RunHandler(HandlerCopy(&ReceiverHooks::photoPicked), str.substr(kind.size() + 1), "PickPhoto");
    } else if (kind == natives::kKindGetPermission) {
        // Two checks instead of one, so that the log names the first missing field:
        // "GetPermission" alone reports the value, "GetPermission|x" the request id.
        if (!HasFields(fields, 2, kind, "value") || !HasFields(fields, 3, kind, "request id")) return;
        // Any value other than kYes counts as a refusal. An unreadable id arrives as 0, and since
        // ids start at 1, Take finds nothing and the answer is dropped with a warning.
        NativeFunctions::OnGetPermisshionCallback(ParseId(fields[2]), fields[1] == natives::kYes);
    } else if (kind == natives::kKindNativeDialog) {
        if (!HasFields(fields, 2, kind, "value") || !HasFields(fields, 3, kind, "request id")) return;
        NativeFunctions::OnNativeDialogCallback(ParseId(fields[2]), fields[1] == natives::kYes);
    } else if (kind == natives::kKindHeadset) {
        // The microphone recorder's headset operations do nothing here, so the news changes nothing.
        HasFields(fields, 2, kind, "value");
    }
}

void NativeInterfaceHelper::NativeLog(const std::string& str) { Debugger::Log("NATIVE : " + str); }

void NativeInterfaceHelper::NativeLogError(const std::string& str) { Debugger::LogError("NATIVE : " + str); }
