#pragma once
// The scripts' print, sent to the client log: a headless run shows what the scripts did. Print
// joins its arguments' tostring texts with tabs, as the interpreter's own print does.
struct lua_State;

namespace Zorv::Lua {

// Pushes print's arguments (the whole stack of a print call) as one string: their tostring
// texts joined by tabs. May raise a script error (a failing __tostring), so the caller keeps no
// C++ object alive across it.
void PushPrintText(lua_State* L);

// Adds the replacement of print to LuaManager's environment setups; later calls do nothing.
void InstallLogPrint();

}  // namespace Zorv::Lua
