#pragma once
// What scripts reach of the voice service: VoiceServiceManager (its Instance; Init with one or
// three arguments, GetAuthBuffer, Release, Update; JoinChatRoom with its four handlers, QuitRoom,
// microphone and speaker with their volumes; the voice messages StartRecord, StopRecord,
// CancelRecord, Upload, Download, Play, ConvertText, GetLength, GetMicLevel).
//
// Every handler reaches its script on the main thread, from the SDK's poll, and only while the
// Lua environment runs; a script error inside one is logged and goes no further. The room-event
// handler gets one array {event ID, count, {user IDs}}. Paths go through the host API's confinement
// to the data folder; an empty path stays empty, so the operation does nothing, as for any
// empty argument.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterVoiceApi(luabind::Environment& env);
// Adds RegisterVoiceApi to LuaManager's environment setups; later calls do nothing.
void InstallVoiceBindings();

}  // namespace Zorv::Lua
