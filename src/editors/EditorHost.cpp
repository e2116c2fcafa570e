/*
 * Starts the Lua side of an editor host, makes its script object and passes engine events on to it
 * through script_. Awake has to succeed first: after a failed start there is no script object, so
 * ScriptsRun() is false and CallScript throws. OnDestroy takes the same things down in reverse.
 */
#include "editors/EditorHost.h"

#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/luabind/ScriptError.h"
#include "resources/ResourceManager.h"

namespace editors {

EditorHost::EditorHost(Kind kind) : kind_(kind) {}

EditorHost::~EditorHost() = default;

// Both tests are needed: an environment may be running while this host has no script object of its
// own.
bool EditorHost::ScriptsRun() const { return LuaManager::Instance().IsLuaRunning() && static_cast<bool>(script_.luaObj); }

// Goes from the frame rate to the resource manager to the scripts and stops at the first failure.
// startFailure_ is shared by the hosts, and a later success does not clear it; ClearStartFailure
// does.
bool EditorHost::StartEditorScripts() {
    engine::FrameLoop::Instance().SetTargetFrameRate(kFrameRate);
    if (!Base::ResourceManager::Instance().Init()) {
        startFailure_ = std::string(kind_.className) + ": the resource manager could not start";
        Debugger::LogError(startFailure_);
        return false;
    }
    if (!LuaManager::Instance().Init(kEditorMain)) {
        startFailure_ = std::string(kind_.className) +
                        ": the editor scripts could not start: the script archive has no editor script set "
                        "(the main module Lua.EditMain, Lua/EditMain.lua) or its main module failed";
        Debugger::LogError(startFailure_);
        return false;
    }
    return true;
}

void EditorHost::Awake() {
    OnCreating();
    const bool running = LuaManager::Instance().IsLuaRunning();
    // The start is skipped just when the kind joins running scripts and some are running; a
    // joining kind that finds none starts them itself.
    if (!(kind_.joinsRunningScripts && running) && !StartEditorScripts()) return;
    script_.MakeScriptObject(kind_.className, luabind::Value::Object(this), kind_.className, ExtraHandles());
    script_.Forward(script_.luaInit, luabind::Value::Object(this));
    script_.Forward(script_.luaAwake);
}

bool EditorHost::ForwardStart() {
    if (!script_.CanForward(script_.luaStart)) return false;
    script_.Forward(script_.luaStart);
    return true;
}

void EditorHost::ForwardUpdate() { script_.Forward(script_.luaUpdate); }
void EditorHost::Update() { ForwardUpdate(); }
void EditorHost::FixedUpdate() { script_.Forward(script_.luaFixedUpdate); }
void EditorHost::LateUpdate() { script_.Forward(script_.luaLateUpdate); }
void EditorHost::OnDisable() { script_.Forward(script_.luaOnDisable); }
void EditorHost::Reset() { script_.Forward(script_.luaReset); }

void EditorHost::OnDestroy() {
    // Runs even when no scripts do. After it the order matters: the script hears "OnDestroy" while
    // its handles are still bound, and the environment is released last because the handles and
    // the script object belong to it.
    OnDestroying();
    if (!LuaManager::Instance().IsLuaRunning()) return;
    script_.Forward(script_.luaOnDestroy);
    script_.UnbindHandles(ExtraHandles());
    script_.FinalizeScriptObject();
    if (kind_.releasesScripts) LuaManager::Instance().Release();
}

void EditorHost::CallScript(std::string_view name, std::initializer_list<luabind::Value> args) const {
    if (!ScriptsRun()) {
        throw luabind::ScriptError(std::string(kind_.className) + ": no editor scripts run to call \"" +
                                   std::string(name) + "\"");
    }
    const luabind::Function function = script_.luaObj.GetFunction(name);
    if (!function) {
        throw luabind::ScriptError(std::string(kind_.className) + ": the script object has no function \"" +
                                   std::string(name) + "\"");
    }
    // The script object goes first, as self: two arguments make a call with three values.
    std::vector<luabind::Value> all;
    all.reserve(args.size() + 1);
    all.emplace_back(script_.luaObj);
    all.insert(all.end(), args.begin(), args.end());
    function.Call(all);
}

bool EditorHost::CallScriptGuarded(std::string_view name, std::initializer_list<luabind::Value> args) const {
    return Zorv::Lua::RunGuarded(name, [&] { CallScript(name, args); });
}

engine::RoutineHandle EditorHost::YieldAndCallback(YieldTarget toYield, std::function<void()> callback) {
    return StartRoutine(engine::WaitThenCall(std::move(toYield), std::move(callback)));
}

}  // namespace editors
