#pragma once
// What the scripts reach of the host besides their own modules: Zorv.Lua.LuaCallHostFunctions,
// the host classes (Base.ResourceManager, Base.ResourceLoader, Base.TimerManager, FileHelper,
// VectorTextHelper, ImageHelper) and the engine classes scripts work with, under "engine."
// (Object, Component, Behaviour, SceneObject, Transform, Vector2/3/4, Color, TextAsset, Texture2D,
// Time, StoredSettings, Application).
//
// Host classes that take file paths from scripts go through LuaCallHostFunctions::ScriptPath:
// the persistent data folder only. Picture readers of ImageHelper read any picture file (photos
// come from outside that folder) but write only inside it.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

// Registers everything above in env.
void RegisterHostApi(luabind::Environment& env);
// Adds RegisterHostApi to LuaManager's environment setups; later calls do nothing. The boot calls
// it before the first LuaManager::Init.
void InstallHostApi();

}  // namespace Zorv::Lua
