#pragma once
// The scene half of Zorv.Lua.LuaCallHostFunctions as scripts call it: components by type name,
// the transform getters and setters with out values, activity, layers, colours, UI rectangles,
// animation clips, the disabled look and the long-note layout, each taking a scene object or a
// component as its first argument; and the animation assets they hand out (engine.AnimationClip,
// engine.RuntimeAnimatorController, engine.AnimatorOverrideController).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterSceneHostApi(luabind::Environment& env);
// Adds RegisterSceneHostApi to LuaManager's environment setups; later calls do nothing.
void InstallSceneHostBindings();

}  // namespace Zorv::Lua
