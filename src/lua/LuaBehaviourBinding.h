#pragma once
// How the script-backed components and the UI relays are made known: to the engine's component
// registry (so object templates can name them and fill their fields) and to every new Lua
// environment (so scripts can read luaValues and injections, call Enable and set delegates).
//
// Template fields of LuaBehaviour (and of both derived kinds): "luaClassName" (string) and
// "luaValues" (a string holding a JSON array of {"name", "value"}: the registry has no kind for
// arrays of records). "injections" is declared but cannot be filled from templates yet, for the
// same reason; scripts read it.
//
// Main thread, at start-up.
namespace luabind {
class Environment;
}

class LuaBehaviourBinding {
public:
    LuaBehaviourBinding() = delete;

    // Registers the component types and adds the environment setup to LuaManager; later calls do
    // nothing.
    static void Install();
    // The classes, in one environment (what the setup runs).
    static void Register(luabind::Environment& env);
};
