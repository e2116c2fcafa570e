/*
 * Puts VoiceServiceManager within reach of scripts by translating arguments on the way in and
 * events on the way out. Script handlers pass through one of three Guarded overloads, chosen by
 * handler type, and file paths pass through Confined; the rest goes to the manager unchanged. The
 * manager is the single instance scripts get from VoiceServiceManager.Instance, and it holds the
 * wrapped handlers until it calls them with a code, a room event or a code with two strings.
 */
#include "lua/bindings/VoiceBindings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Value.h"
#include "rooms/voice/VoiceServiceManager.h"

namespace Zorv::Lua {
namespace {

using Manager = VoiceServiceManager;
using ScriptIntHandler = std::function<void(int)>;
using ScriptEventHandler = std::function<void(luabind::Value)>;
using ScriptVoiceCallback = std::function<void(int, std::string, std::string)>;

// Unlike the upload and video callbacks, voice handlers run through RunWhileScriptsRun. The label
// is kept as a bare pointer, so callers must pass text that outlives the handler, as the literals
// below do.
Manager::IntHandler Guarded(ScriptIntHandler handler, const char* what) {
    if (!handler) return {};
    return [handler = std::move(handler), what](int code) { RunWhileScriptsRun(what, [&] { handler(code); }); };
}

Manager::RoomEventHandler Guarded(ScriptEventHandler handler) {
    if (!handler) return {};
    return [handler = std::move(handler)](const Manager::RoomEventParams& p) {
        std::vector<luabind::Value> users(p.users.begin(), p.users.end());
        // The event becomes one array in a fixed order that scripts index by position. Event 3
        // with count 2 and users "a" and "b" arrives as {3, 2, {"a", "b"}}. Wrapping users in its
        // own Value keeps it a single third element instead of spreading the names over the outer
        // array.
        const luabind::Value params(std::vector<luabind::Value>{p.eventId, p.count, luabind::Value(std::move(users))});
        RunWhileScriptsRun("VoiceServiceManager room event", [&] { handler(params); });
    };
}

Manager::VoiceCallback Guarded(ScriptVoiceCallback handler, const char* what) {
    if (!handler) return {};
    return [handler = std::move(handler), what](int code, const std::string& a, const std::string& b) {
        RunWhileScriptsRun(what, [&] { handler(code, a, b); });
    };
}

// A script's path inside the data folder; empty stays empty (the operation then does nothing).
std::string Confined(const std::string& path) { return path.empty() ? path : LuaCallHostFunctions::ScriptPath(path); }

bool Init1(Manager& m, const std::string& userId) { return m.Init(userId); }
bool Init3(Manager& m, const std::string& appId, const std::string& key, const std::string& userId) {
    return m.Init(appId, key, userId);
}

luabind::ByteArray GetAuthBuffer(const std::string& appId, const std::string& userId,
                                 std::optional<std::string> roomId) {
    // The manager takes the room as a pointer, with null for no room. The pointer refers to this
    // function's own parameter, so it is valid only during the call. ByteArray marks the result as
    // raw bytes for luabind.
    return luabind::ByteArray{Manager::GetAuthBuffer(appId, userId, roomId ? &*roomId : nullptr)};
}

// Scripts pass the four handlers first and the room details after them, so this parameter order is
// part of the script interface. Any handler may be empty, and the manager then receives an empty
// one.
void JoinChatRoom(Manager& m, ScriptIntHandler enter, ScriptIntHandler exit, ScriptIntHandler disconnect,
                  ScriptEventHandler roomEvent, int32_t roomId, int role, bool receiveOnly) {
    m.JoinChatRoom(Guarded(std::move(enter), "VoiceServiceManager enter room"),
                   Guarded(std::move(exit), "VoiceServiceManager exit room"),
                   Guarded(std::move(disconnect), "VoiceServiceManager disconnect"), Guarded(std::move(roomEvent)),
                   roomId, role, receiveOnly);
}

void StartRecord(Manager& m, ScriptVoiceCallback handler) {
    m.StartRecord(Guarded(std::move(handler), "VoiceServiceManager record"));
}
void Upload(Manager& m, ScriptVoiceCallback handler, const std::string& path) {
    m.Upload(Guarded(std::move(handler), "VoiceServiceManager upload"), Confined(path));
}
// Only savePath names a local file and is confined; fileId goes through as given.
void Download(Manager& m, ScriptVoiceCallback handler, const std::string& fileId, const std::string& savePath) {
    m.Download(Guarded(std::move(handler), "VoiceServiceManager download"), fileId, Confined(savePath));
}
void Play(Manager& m, ScriptVoiceCallback handler, const std::string& path) {
    m.Play(Guarded(std::move(handler), "VoiceServiceManager play"), Confined(path));
}
void ConvertText(Manager& m, ScriptVoiceCallback handler, const std::string& fileId) {
    m.ConvertText(Guarded(std::move(handler), "VoiceServiceManager convert text"), fileId);
}
int GetLength(Manager& m, const std::string& path) { return m.GetLength(Confined(path)); }

}  // namespace

void RegisterVoiceApi(luabind::Environment& env) {
    // Init is bound twice and the forms differ by argument count: one string is the user id alone,
    // three are the app id, the key and the user id.
    luabind::Class<Manager>(env, "VoiceServiceManager")
        .StaticProperty("Instance", +[]() -> Manager& { return Manager::Instance(); })
        .Method("Init", &Init1)
        .Method("Init", &Init3)
        .Static("GetAuthBuffer", &GetAuthBuffer)
        .Method("Release", &Manager::Release)
        .Method("Update", &Manager::Update)
        .Method("JoinChatRoom", &JoinChatRoom)
        .Method("QuitRoom", &Manager::QuitRoom)
        .Method("EnableMic", &Manager::EnableMic)
        .Method("EnableSpeaker", &Manager::EnableSpeaker)
        .Method("SetMicVolume", &Manager::SetMicVolume)
        .Method("SetSpeakerVolume", &Manager::SetSpeakerVolume)
        .Method("StartRecord", &StartRecord)
        .Method("StopRecord", &Manager::StopRecord)
        .Method("CancelRecord", &Manager::CancelRecord)
        .Method("Upload", &Upload)
        .Method("Download", &Download)
        .Method("Play", &Play)
        .Method("ConvertText", &ConvertText)
        .Method("GetLength", &GetLength)
        .Method("GetMicLevel", &Manager::GetMicLevel);
}

void InstallVoiceBindings() {
    // Guards against a second setup entry, which would run RegisterVoiceApi twice for the same
    // environment.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterVoiceApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
