/*
 * Creates the script table of a host object and routes host events to its functions.
 * MakeScriptObject must succeed first: it stores the table and then fills the handles by name.
 * After that each Forward checks CanForward and makes a guarded call with the table as first
 * argument. UnbindHandles and FinalizeScriptObject undo the two halves separately.
 */
#include "lua/ScriptObject.h"

#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"

namespace Zorv::Lua {
namespace {

bool LuaRunning() { return LuaManager::Instance().IsLuaRunning(); }

}  // namespace

std::array<ScriptHandle, 14> ScriptObject::LifeCycleHandles() {
    return {{
        {&luaInit, "Init"},
        {&luaAwake, "Awake"},
        {&luaStart, "Start"},
        {&luaUpdate, "Update"},
        {&luaFixedUpdate, "FixedUpdate"},
        {&luaLateUpdate, "LateUpdate"},
        {&luaReset, "Reset"},
        {&luaOnEnable, "OnEnable"},
        {&luaOnDisable, "OnDisable"},
        {&luaOnDestroy, "OnDestroy"},
        {&luaRelease, "Release"},
        {&luaOnApplicationFocus, "OnApplicationFocus"},
        {&luaOnApplicationPause, "OnApplicationPause"},
        {&luaOnApplicationQuit, "OnApplicationQuit"},
    }};
}

bool ScriptObject::MakeScriptObject(const std::string& className, const luabind::Value& self, std::string_view owner,
                                    std::span<const ScriptHandle> extra) {
    if (!LuaRunning() || className.empty()) return false;
    luabind::Table made;
    // The result goes into a local first, so a failing script leaves luaObj as it was; a call that
    // returns an empty table does replace it.
    if (!RunGuarded(owner, [&] { made = HostCallLuaFunctions::NewLuaObject(className, std::span(&self, 1)); })) {
        return false;
    }
    luaObj = std::move(made);
    if (!luaObj) {
        Debugger::LogError(std::string(owner) + ": NewLuaObject made no object of class '" + className + "'");
        return false;
    }
    BindHandles(LifeCycleHandles());
    BindHandles(extra);
    return true;
}

void ScriptObject::BindHandles(std::span<const ScriptHandle> handles) {
    for (const ScriptHandle& entry : handles) {
        // Starts empty for each entry, so a failed lookup binds an empty function over whatever
        // the handle held before.
        luabind::Function function;
        RunGuarded(entry.name, [&] { function = luaObj.GetFunction(entry.name); });
        entry.handle->Bind(std::move(function), entry.name);
    }
}

void ScriptObject::UnbindHandles(std::span<const ScriptHandle> extra) {
    for (const ScriptHandle& entry : LifeCycleHandles()) entry.handle->Bind({}, {});
    for (const ScriptHandle& entry : extra) entry.handle->Bind({}, {});
}

void ScriptObject::FinalizeScriptObject() {
    if (luaObj && LuaRunning()) {
        RunGuarded("Finalize", [&] {
            // Looked up on the table at this moment rather than kept as a handle, so Finalize is
            // still reached after UnbindHandles.
            if (const luabind::Function finalize = luaObj.GetFunction("Finalize")) finalize.Call({luabind::Value(luaObj)});
        });
    }
    // Runs also when the environment has stopped or the scripts define no Finalize, so the table
    // reference is dropped either way.
    luaObj.Reset();
}

bool ScriptObject::CanForward(const luabind::detail::HandleBase& handle) const {
    if (!handle || !LuaRunning()) return false;
    // A script object of the handle's own environment is live exactly when the handle is, and
    // the call tests that itself.
    return luaObj.ref().state() == handle.function().ref().state() || luaObj.valid();
}

// An event without a bound function costs only the CanForward test; no guarded call is set up for
// it.
void ScriptObject::Forward(const luabind::LuaBehaviourFunc& handle) const {
    if (CanForward(handle)) RunGuarded(handle.name(), [&] { handle(luaObj); });
}

void ScriptObject::Forward(const luabind::LuaBehaviourFunc1& handle, const luabind::Value& value) const {
    if (CanForward(handle)) RunGuarded(handle.name(), [&] { handle(luaObj, value); });
}

void ScriptObject::Forward(const luabind::LuaDragBehaviourFunc& handle, const luabind::Value& event) const {
    if (CanForward(handle)) RunGuarded(handle.name(), [&] { handle(luaObj, event); });
}

}  // namespace Zorv::Lua
