#pragma once
// EditorHost: what every editor host component shares (the chart, scene and avatar editors and
// the story component). The behaviour itself lives in the editor scripts; the host starts them,
// makes the script object and forwards the engine's events to it.
//
// Creation (Awake), in this order: the kind's own first steps (OnCreating: the live instance,
// the sound manager); the frame rate 30 (a headless screen has no sleep to keep it from); the
// resource manager and the editor script environment, whose main module is "Lua.EditMain" (a
// story component inside the game skips both when an environment already runs); the script object
// NewLuaObject(className, [this]); "Init"(obj, this) and "Awake"(obj), looked up once. "Start",
// "Update", "FixedUpdate", "LateUpdate", "Reset", "OnDisable" and "OnDestroy" are cached then and
// forwarded while the environment runs and the function exists.
//
// Destruction (OnDestroy) while scripts run: "OnDestroy", the cached handles are dropped, the
// script object is disposed and, unless the kind keeps it (the story component may run in the
// game's environment), the environment is released.
//
// An editor whose content has no editor script set cannot start: startFailure() then says why,
// and the command that opened the scene reports it. Main thread only.
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lua/ScriptObject.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/WaitThenCall.h"
#include "platform/luabind/Value.h"

namespace editors {

class EditorHost : public engine::Behaviour {
public:
    static constexpr const char* kEditorMain = "'Lua.EditMain'";
    static constexpr int kFrameRate = 30;

    ~EditorHost() override;

    // Why the latest editor host could not start the editor scripts; empty while none failed.
    static const std::string& startFailure() { return startFailure_; }
    static void ClearStartFailure() { startFailure_.clear(); }

    const luabind::Table& luaObj() const { return script_.luaObj; }
    // Whether the environment runs and the script object exists.
    bool ScriptsRun() const;

    // What a script can wait on: another routine (run to its end), an engine operation, a wait of
    // seconds, or nothing (one frame). The callback is called once, after the wait.
    using YieldTarget = engine::WaitTarget;
    engine::RoutineHandle YieldAndCallback(YieldTarget toYield, std::function<void()> callback);

    // Calls the script object's function `name` (looked up now) with the object first, then `args`.
    // Throws luabind::ScriptError when no scripts run, the object lacks the function or it fails.
    void CallScript(std::string_view name, std::initializer_list<luabind::Value> args = {}) const;
    // CallScript inside the one guarded call: a failure is logged, and false.
    bool CallScriptGuarded(std::string_view name, std::initializer_list<luabind::Value> args = {}) const;

    // A tool reset the component: forwards "Reset".
    void Reset();

protected:
    struct Kind {
        const char* className;       // the script class, also the owner named in logs
        bool joinsRunningScripts;    // start the editor environment only when none runs
        bool releasesScripts;        // release the environment on destruction
    };
    explicit EditorHost(Kind kind);

    // The kind's steps before the scripts start, and the handles it binds beside the life cycle.
    virtual void OnCreating() {}
    virtual std::span<const Zorv::Lua::ScriptHandle> ExtraHandles() { return {}; }
    // The kind's steps when it goes away, before the scripts are told.
    virtual void OnDestroying() {}

    void Awake() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

    // "Start" when scripts run and it exists; whether it was there to call.
    bool ForwardStart();
    void ForwardUpdate();
    void Forward(const luabind::LuaBehaviourFunc& handle) const { script_.Forward(handle); }

    Zorv::Lua::ScriptObject script_;

private:
    bool StartEditorScripts();

    Kind kind_;
    static inline std::string startFailure_;
};

}  // namespace editors
