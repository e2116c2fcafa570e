#pragma once
// ScriptObject: the script side of a host object — one table made by the scripts' "NewLuaObject",
// and the event functions the host forwards to it, looked up by name once.
//
// The names live in one table (LifeCycleHandles): the life cycle every host object with a script side
// shares, the script-backed components and the game's host object alike. A kind with events of
// its own (contacts, pointer events) passes its extra {handle, name} list along with it.
//
// Invariant: a forward reaches the script only while the Lua environment runs, the handle is bound
// and the table is alive; a script error inside it is logged (RunGuarded) and changes nothing
// here. Main thread only.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/luabind/Handles.h"

namespace Zorv::Lua {

// One entry of a script object's table of event functions.
struct ScriptHandle {
    luabind::detail::HandleBase* handle;
    const char* name;
};

class ScriptObject {
public:
    luabind::Table luaObj;

    luabind::LuaBehaviourFunc1 luaInit;
    luabind::LuaBehaviourFunc luaAwake;
    luabind::LuaBehaviourFunc luaStart;
    luabind::LuaBehaviourFunc luaUpdate;
    luabind::LuaBehaviourFunc luaFixedUpdate;
    luabind::LuaBehaviourFunc luaLateUpdate;
    luabind::LuaBehaviourFunc luaReset;
    luabind::LuaBehaviourFunc luaOnEnable;
    luabind::LuaBehaviourFunc luaOnDisable;
    luabind::LuaBehaviourFunc luaOnDestroy;
    luabind::LuaBehaviourFunc luaRelease;
    luabind::LuaBehaviourFunc1 luaOnApplicationFocus;
    luabind::LuaBehaviourFunc1 luaOnApplicationPause;
    luabind::LuaBehaviourFunc luaOnApplicationQuit;

    // Makes luaObj with "NewLuaObject"(className, self) and binds every handle (with `extra`).
    // False, with luaObj unchanged, when the environment does not run or className is empty; false
    // (logged, naming `owner`) when the scripts fail or make no object.
    bool MakeScriptObject(const std::string& className, const luabind::Value& self, std::string_view owner,
                          std::span<const ScriptHandle> extra = {});
    // Empties every handle of the table and of `extra`.
    void UnbindHandles(std::span<const ScriptHandle> extra = {});
    // Calls "Finalize"(luaObj) when the scripts define it and the environment runs, then drops luaObj.
    void FinalizeScriptObject();

    // Whether a forward of the handle would reach the script now.
    bool CanForward(const luabind::detail::HandleBase& handle) const;
    // handle(luaObj[, value]) when CanForward; a script error is logged.
    void Forward(const luabind::LuaBehaviourFunc& handle) const;
    void Forward(const luabind::LuaBehaviourFunc1& handle, const luabind::Value& value) const;
    void Forward(const luabind::LuaDragBehaviourFunc& handle, const luabind::Value& event) const;

protected:
    // The one table of the life-cycle handles and the names scripts define them under.
    std::array<ScriptHandle, 14> LifeCycleHandles();
    // Binds every handle of `handles` to luaObj's function of its name; a missing one stays empty.
    // A failing lookup (a class __index that throws) is logged and counts as missing.
    void BindHandles(std::span<const ScriptHandle> handles);
};

}  // namespace Zorv::Lua
