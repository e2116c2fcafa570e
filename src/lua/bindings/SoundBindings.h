#pragma once
// What scripts reach of the sound manager: Base.SoundManager (its script-facing operations, with
// the GroupName and SoundType tables, also as Base.GroupName and Base.SoundType), Base.Sound (every
// operation, its state fields read only except autoRelease), Base.ReverbParams and mixer.Channel
// (the handle a play returns).
//
// A sound loaded with extra = true is opened from a file path, which is confined to the
// persistent data folder like every path a script gives (LuaCallHostFunctions::ScriptPath); the
// sound is then named by the resolved path.
//
// Host-side lifecycle (Init, Update, pause, resume, Release) stays with the host object. Script
// callbacks (finish of a play, end of an asynchronous load) run inside the manager's pump or the
// timer pass; an error in one is logged and never leaves that pump, so the other callbacks of
// the same pass still run.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterSoundApi(luabind::Environment& env);
// Adds RegisterSoundApi to LuaManager's environment setups; later calls do nothing.
void InstallSoundBindings();

}  // namespace Zorv::Lua
