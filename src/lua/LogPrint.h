#pragma once
// The scripts' print, sent to the client log: a headless run shows what the scripts did. Print
// joins its arguments' tostring texts with tabs, as the interpreter's own print does.
namespace Zorv::Lua {

// Adds the replacement of print to LuaManager's environment setups; later calls do nothing.
void InstallLogPrint();

}  // namespace Zorv::Lua
