#pragma once
// How the script-backed components and the UI relays are made known: to the engine's component
// registry (so object templates can name them and fill their fields) and to every new Lua
// environment (so scripts can read luaValues and injections, call Enable and set delegates).
//
// Template fields of LuaBehaviour (and of both derived kinds): "luaClassName" (string),
// "luaValues" (a string holding a JSON array of {"name", "value"}) and "injections" (a list of
// records {"name": string, "value": {"ref": id} of an object or component of the same tree, or
// {"asset": name}}). Scripts read both lists from the component.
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
