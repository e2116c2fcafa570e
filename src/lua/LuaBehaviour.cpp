/*
 * Ties an engine component to a script object. CreateLuaObject makes the object from luaClassName
 * and binds its handles; the engine's life cycle events are then forwarded through those handles
 * until OnDestroy or OnDestroyObject unbinds them. The frame callback mask is derived from the
 * bound handles, so it is recomputed after each bind or unbind. The rest lets scripts wait with a
 * callback, add or find scripted components, and turns luaValues into JSON text and back.
 */
#include "lua/LuaBehaviour.h"

#include <nlohmann/json.hpp>

#include <span>

#include "log/Debugger.h"
#include "lua/LuaDragableBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/LuaTriggerBehaviour.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/SceneObject.h"

namespace {

bool LuaRunning() { return LuaManager::Instance().IsLuaRunning(); }

// Parameters are taken by value because a coroutine keeps its own copies of them while suspended;
// references could outlive the caller's objects. A null operation becomes a one-frame wait, so the
// callback still comes later.
engine::Routine WaitThen(std::shared_ptr<engine::AsyncOperation> op, std::function<void()> callback) {
    if (op) {
        co_await op;
    } else {
        co_await engine::NextFrame{};
    }
    if (callback) callback();
}

engine::Routine WaitThen(engine::RoutineHandle other, std::function<void()> callback) {
    co_await other;
    if (callback) callback();
}

engine::Routine WaitSecondsThen(double seconds, std::function<void()> callback) {
    co_await engine::WaitForSeconds{seconds};
    if (callback) callback();
}

// Adds a component of kind T, names its script class and returns its script table. Each early exit
// returns an empty table, so the caller can test the result; what only names the calling function
// in the log.
template <class T>
luabind::Table AddScripted(const std::shared_ptr<engine::SceneObject>& go, std::string_view className,
                           const char* what) {
    if (!go || go->IsDestroyed()) {
        Debugger::LogError(std::string(what) + ": no scene object (class '" + std::string(className) + "')");
        return {};
    }
    // Adding wakes the component at once on an active object, before it has a class name.
    const std::shared_ptr<T> component = go->AddComponent<T>();
    if (!component) return {};
    // Must come before InitLua, since CreateLuaObject picks the script class by this name.
    component->luaClassName = std::string(className);
    return component->InitLua();
}

}  // namespace

// ---- LuaInjection ----

std::shared_ptr<engine::Object> LuaInjection::value() const { return held_ ? held_ : weak_.lock(); }

// Keeps at most one of the two pointers set. Scene objects and components are held weakly, so the
// injection does not keep them alive and value() turns null once they are gone; other objects are
// held strongly. A null argument fails both casts and leaves both pointers empty.
void LuaInjection::SetValue(const std::shared_ptr<engine::Object>& object) {
    held_.reset();
    weak_.reset();
    const bool inScene = std::dynamic_pointer_cast<engine::SceneObject>(object) != nullptr ||
                         std::dynamic_pointer_cast<engine::Component>(object) != nullptr;
    if (inScene) {
        weak_ = object;
    } else {
        held_ = object;
    }
}

// ---- script object ----

// No handle is bound yet: nothing to forward each frame.
LuaBehaviour::LuaBehaviour() { SetFrameCallbacks(0); }

LuaBehaviour::~LuaBehaviour() = default;

// Returns luaObj whatever CreateLuaObject reports, so callers judge success by the table.
luabind::Table LuaBehaviour::InitLua() {
    CreateLuaObject();
    return luaObj;
}

// Needs the component to be owned by a shared_ptr already, because shared_from_this throws
// otherwise; it therefore cannot be called from the constructor.
bool LuaBehaviour::CreateLuaObject() {
    const luabind::Value self = luabind::Value::Object(std::static_pointer_cast<LuaBehaviour>(shared_from_this()));
    const std::vector<Zorv::Lua::ScriptHandle> kind = KindHandles();
    const bool made = MakeScriptObject(luaClassName, self, "LuaBehaviour on '" + name() + "'", kind);
    // Runs even when making the object failed, so the mask matches whatever handles are bound now.
    FollowFrameHandles();
    return made;
}

// Asks the engine only for the frame callbacks the script handles. A script with just luaUpdate
// and luaLateUpdate gives kUpdate | kLateUpdate, and FixedUpdate is not requested.
void LuaBehaviour::FollowFrameHandles() {
    unsigned callbacks = 0;
    if (luaFixedUpdate) callbacks |= kFixedUpdate;
    if (luaUpdate) callbacks |= kUpdate;
    if (luaLateUpdate) callbacks |= kLateUpdate;
    SetFrameCallbacks(callbacks);
}

void LuaBehaviour::ForgetHandles() {
    UnbindHandles(KindHandles());
    FollowFrameHandles();
}

// ---- life cycle ----

void LuaBehaviour::Awake() {
    // InitLua may have run before the component woke, as on an inactive object; the existing
    // script object is then kept.
    if (!luaObj) InitLua();
    Forward(luaInit, luabind::Value::Object(std::static_pointer_cast<LuaBehaviour>(shared_from_this())));
    Forward(luaAwake);
}

void LuaBehaviour::Start() { Forward(luaStart); }
void LuaBehaviour::Update() { Forward(luaUpdate); }
void LuaBehaviour::FixedUpdate() { Forward(luaFixedUpdate); }
void LuaBehaviour::LateUpdate() { Forward(luaLateUpdate); }
void LuaBehaviour::OnEnable() { Forward(luaOnEnable); }
void LuaBehaviour::OnDisable() { Forward(luaOnDisable); }
void LuaBehaviour::Reset() { Forward(luaReset); }
void LuaBehaviour::OnApplicationPause(bool paused) { Forward(luaOnApplicationPause, luabind::Value(paused)); }
void LuaBehaviour::OnApplicationFocus(bool focused) { Forward(luaOnApplicationFocus, luabind::Value(focused)); }

void LuaBehaviour::OnDestroy() {
    if (!LuaRunning()) return;
    // Both calls need their handles, so unbinding waits until after them, and the script object is
    // finalized last.
    Forward(luaRelease);
    Forward(luaOnDestroy);
    ForgetHandles();
    FinalizeScriptObject();
}

void LuaBehaviour::OnDestroyObject() {
    engine::Behaviour::OnDestroyObject();
    // Never woken (its object was never active): OnDestroy did not run, but a script object made
    // by InitLua still has to be finalized and let go.
    if (luaObj) {
        ForgetHandles();
        FinalizeScriptObject();
    }
}

// ---- waiting ----

engine::RoutineHandle LuaBehaviour::StartWaiting(engine::Routine routine) { return StartRoutine(std::move(routine)); }

engine::RoutineHandle LuaBehaviour::YieldAndCallback(const std::shared_ptr<engine::AsyncOperation>& toYield,
                                                     std::function<void()> callback) {
    return StartWaiting(WaitThen(toYield, std::move(callback)));
}

engine::RoutineHandle LuaBehaviour::YieldAndCallback(const engine::RoutineHandle& toYield,
                                                     std::function<void()> callback) {
    return StartWaiting(WaitThen(toYield, std::move(callback)));
}

engine::RoutineHandle LuaBehaviour::YieldAndCallback(double seconds, std::function<void()> callback) {
    return StartWaiting(WaitSecondsThen(seconds, std::move(callback)));
}

// ---- adding from scripts ----

luabind::Table LuaBehaviour::AddLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                             std::string_view className) {
    return AddScripted<LuaBehaviour>(go, className, "AddLuaComponent");
}

luabind::Table LuaBehaviour::AddTriggerLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                                    std::string_view className) {
    return AddScripted<LuaTriggerBehaviour>(go, className, "AddTriggerLuaComponent");
}

luabind::Table LuaBehaviour::AddDragableLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                                     std::string_view className) {
    return AddScripted<LuaDragableBehaviour>(go, className, "AddDragableLuaComponent");
}

// Returns the table of the first live component, in component order, whose class name matches
// exactly. The cast also accepts the trigger and dragable kinds. Finding nothing is not logged,
// and a match without a script object gives an empty table too.
luabind::Table LuaBehaviour::GetLuaComponent(const std::shared_ptr<engine::SceneObject>& go,
                                             std::string_view className) {
    if (!go || go->IsDestroyed()) return {};
    for (const std::shared_ptr<engine::Component>& c : go->components()) {
        const auto* lua = dynamic_cast<const LuaBehaviour*>(c.get());
        if (lua != nullptr && !lua->IsDestroyed() && lua->luaClassName == className) return lua->luaObj;
    }
    return {};
}

// ---- template representation ----

std::string LuaBehaviour::LuaValuesText() const {
    // One entry named hp with value 10 gives [{"name":"hp","value":"10"}]; no entries give [].
    nlohmann::json out = nlohmann::json::array();
    for (const LuaValue& v : luaValues) out.push_back({{"name", v.name}, {"value", v.value}});
    return out.dump();
}

// Reads the format LuaValuesText writes. Entries are gathered in a local list and moved into
// luaValues only when all are valid, so a false result leaves the old values untouched.
bool LuaBehaviour::SetLuaValuesText(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // and so fails the next test.
    const nlohmann::json in = nlohmann::json::parse(text, nullptr, false);
    if (!in.is_array()) return false;
    std::vector<LuaValue> values;
    for (const nlohmann::json& item : in) {
        if (!item.is_object()) return false;
        const auto name = item.find("name");
        const auto value = item.find("value");
        if (name == item.end() || !name->is_string()) return false;
        // A missing value is accepted and becomes an empty string, but one of another type is
        // refused: {"name":"a"} passes, {"name":"a","value":1} does not.
        if (value != item.end() && !value->is_string()) return false;
        values.push_back({name->get<std::string>(), value == item.end() ? std::string() : value->get<std::string>()});
    }
    luaValues = std::move(values);
    return true;
}
