#pragma once
// What scripts reach of the screen itself: the pointer, so that a script (a test, a tutorial)
// can tap its own screens, and pictures of the screen.
//
//   engine.Input.Tap(x, y)        a press and a release at one point
//   engine.Input.Press(x, y), engine.Input.Move(x, y), engine.Input.Release(x, y)
//   engine.Input.pressed          whether the finger is down
//   Zorv.Lua.LuaCallHostFunctions.SaveScreenshot(path)
//                                 a PNG of the screen as it is now (true), written whole; path
//                                 confined to the persistent data folder as every script path
//
// Points are screen pixels, (0, 0) at the bottom left; a point that is not a finite number, or a
// path outside the data folder, is a script error. A picture that cannot be written is logged as
// an error and gives false. Main thread.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterScreenApi(luabind::Environment& env);
// Adds RegisterScreenApi to LuaManager's environment setups; later calls do nothing.
void InstallScreenBindings();

}  // namespace Zorv::Lua
