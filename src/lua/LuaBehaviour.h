#pragma once
// LuaBehaviour: the component through which a Lua class gives behaviour to a scene object.
//
// The component owns one script object (a table made by the scripts' "NewLuaObject" for
// `luaClassName`), caches the object's event functions by name and forwards the engine's life
// cycle to them. Invariant: a forward happens only while the Lua environment runs and the
// function exists; a script error inside one is logged and changes nothing here.
//
// Creation step (Awake): make the script object if there is none yet, then "Init"(obj, this),
// then "Awake"(obj). A component added by a script to an active object wakes inside AddComponent,
// before its class name is set, so it never sees "Init" or "Awake" (only "Start" and later);
// on an inactive object the script object exists by the time the object is activated, and the
// creation step calls both.
//
// Destruction: "Release", "OnDestroy", the cached functions are forgotten, then "Finalize" and
// the script object is dropped. A component destroyed without ever waking still gets "Finalize"
// for a script object it made, so that the table (which usually holds this component) is freed.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "lua/ScriptObject.h"

namespace engine {
class AsyncOperation;
class Object;
class SceneObject;
}  // namespace engine

// A named string set on a template for the script object to read.
struct LuaValue {
    std::string name;
    std::string value;
};

// A named reference to another engine object, set on a template. Assets are held; scene objects
// and components only weakly, since they often refer back to the object holding this component.
struct LuaInjection {
    std::string name;

    std::shared_ptr<engine::Object> value() const;
    void SetValue(const std::shared_ptr<engine::Object>& object);

private:
    std::shared_ptr<engine::Object> held_;
    std::weak_ptr<engine::Object> weak_;
};

class LuaBehaviour : public engine::Behaviour, public Zorv::Lua::ScriptObject {
public:
    std::string luaClassName;
    std::vector<LuaValue> luaValues;
    std::vector<LuaInjection> injections;

    // The script object and its event handles are ScriptObject's: bound by InitLua and dropped at
    // destruction. The frame calls FixedUpdate, Update and LateUpdate only for those of their
    // three handles that InitLua bound.

    LuaBehaviour();
    ~LuaBehaviour() override;

    // Makes the script object when the environment runs and a class is named, and looks up its
    // event functions; otherwise returns luaObj unchanged. A failing "NewLuaObject" is logged and
    // leaves luaObj as it was.
    virtual luabind::Table InitLua();

    // Waits for `toYield` (a started routine, an asynchronous operation, seconds of game time, or
    // nothing for one frame), then calls `callback` once; the routine runs on this component.
    engine::RoutineHandle YieldAndCallback(const std::shared_ptr<engine::AsyncOperation>& toYield,
                                           std::function<void()> callback);
    engine::RoutineHandle YieldAndCallback(const engine::RoutineHandle& toYield, std::function<void()> callback);
    engine::RoutineHandle YieldAndCallback(double seconds, std::function<void()> callback);

    // The component is reset to its defaults by a tool: forwards "Reset".
    void Reset();

    // The three ways scripts add script-backed components: add the component, name its class,
    // create the script object and return it. Empty (logged) for a missing or destroyed object.
    static luabind::Table AddLuaComponent(const std::shared_ptr<engine::SceneObject>& go, std::string_view className);
    static luabind::Table AddTriggerLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                                 std::string_view className);
    static luabind::Table AddDragableLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                                  std::string_view className);
    // The script object of the first script-backed component of any kind on `go` whose class is
    // `className`; empty when there is none.
    static luabind::Table GetLuaComponent(const std::shared_ptr<engine::SceneObject>& go, std::string_view className);

    // luaValues as the object templates store them: a JSON array of {"name", "value"} records.
    std::string LuaValuesText() const;
    // False (nothing changed) for text that is not such an array.
    bool SetLuaValuesText(const std::string& text);

protected:
    void Awake() override;
    void Start() override;
    // Final, since the frame leaves them out while their handles are empty (FollowFrameHandles).
    void Update() final;
    void FixedUpdate() final;
    void LateUpdate() final;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroyObject() override;

    // The event handles of a derived kind beyond the life cycle, with their script names: bound
    // and dropped together with the life-cycle handles.
    virtual std::vector<Zorv::Lua::ScriptHandle> KindHandles() { return {}; }

private:
    // Creates the script object and looks up every handle; false when nothing was created.
    bool CreateLuaObject();
    // Drops every cached handle, the kind's too.
    void ForgetHandles();
    // Tells the frame which of luaFixedUpdate, luaUpdate and luaLateUpdate are bound, so that it
    // skips the steps with nothing to forward. Runs wherever the handles are bound or dropped.
    void FollowFrameHandles();
    engine::RoutineHandle StartWaiting(engine::Routine routine);
};
