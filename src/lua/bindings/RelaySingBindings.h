#pragma once
// What scripts reach of the relay sing room: RelaySingRoom (a ChatRoom, created by scripts) with
// AddSingNote(start, end, level, isend), JudgeIsMatch(onFinish) and GetSelfVoiceVolume().
//
// onFinish runs on the main thread a frame after the judgement ends, only while the Lua
// environment runs, with the score as a float (-1 without a song phrase) or the integer 0 when
// too little was sung to judge.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterRelaySingApi(luabind::Environment& env);
// Installs the room bindings first (RelaySingRoom derives from their ChatRoom), then adds
// RegisterRelaySingApi to LuaManager's environment setups; later calls do nothing.
void InstallRelaySingBindings();

}  // namespace Zorv::Lua
