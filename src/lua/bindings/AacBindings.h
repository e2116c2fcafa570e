#pragma once
// What scripts reach of the AAC pieces: AudioEncoder (created and driven directly: Start,
// EncodeBuffer, Stop, SamplePerFrame, IsBusy), AACFileRecorder (Instance, StartRecord,
// StopRecord) and SingSongEncoder (created with its twelve arguments; Progress, IsDone, and
// HasFailed for an encoding that ended without a song).
//
// The encoder's frames and its finish come from its worker thread; scripts get them on the main
// thread, a frame later, in order: every frame as a byte array with its length, then onfinish once.
// A missing native library "aac_converter" (or one of its functions) is a script error at the call
// that needs it. Paths are confined to the persistent data folder like every path a script gives
// (LuaCallHostFunctions::ScriptPath).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterAacApi(luabind::Environment& env);
// Adds RegisterAacApi to LuaManager's environment setups; later calls do nothing.
void InstallAacBindings();

}  // namespace Zorv::Lua
