/*
 * Connects the script-backed components and UI event relays to two consumers: the engine's
 * component registry and the Lua environments. Install fills the registry with factories, type
 * checks and template fields, then queues Register with LuaManager. Register describes the same
 * components, their engine bases and the event data to one environment. Between them stand small
 * adapters that convert injections to and from field records, pick one overload of a method, or
 * turn weak references and enums into values a script can hold.
 */
#include "lua/bindings/LuaBehaviourBinding.h"

#include <memory>
#include <string>
#include <vector>

#include "lua/DragEventTriggerListener.h"
#include "lua/EventTriggerListener.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaDragableBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/LuaTriggerBehaviour.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace {

using engine::ComponentRegistry;
using Field = ComponentRegistry::Field;

// The reverse of SetInjectionRecords: each injection becomes a record with the same two keys,
// "name" and "value", that the setter looks up. A key changed in one must change in both, and in
// the field list below.
engine::FieldRecords InjectionRecords(const LuaBehaviour& b) {
    engine::FieldRecords out;
    for (const LuaInjection& i : b.injections)
        out.push_back({{{"name", i.name}, {"value", engine::FieldValue(i.value())}}});
    return out;
}

// Every record needs a name; a missing value is none.
bool SetInjectionRecords(LuaBehaviour& b, const engine::FieldRecords& records) {
    // Collected in a local list first, so a bad record halfway through returns false and leaves
    // the component's injections as they were.
    std::vector<LuaInjection> injections;
    for (const engine::FieldRecord& r : records) {
        const engine::FieldValue* name = r.Find("name");
        const engine::FieldValue* value = r.Find("value");
        // A missing name and a name that is not a string both refuse the whole list, not just this
        // record. An empty string passes, and so do duplicate names.
        if (name == nullptr || !std::holds_alternative<std::string>(*name)) return false;
        LuaInjection injection;
        injection.name = std::get<std::string>(*name);
        if (value != nullptr) {
            // Three cases follow. An object reference is stored, a monostate (an explicit none)
            // leaves the injection without a value being set, and another type, such as a string,
            // refuses the list.
            const auto* object = std::get_if<std::shared_ptr<engine::Object>>(value);
            if (object == nullptr && !std::holds_alternative<std::monostate>(*value)) return false;
            if (object != nullptr) injection.SetValue(*object);
        }
        injections.push_back(std::move(injection));
    }
    // Replaces the old list as a whole; records are not merged with earlier injections. An empty
    // record list therefore clears it.
    b.injections = std::move(injections);
    return true;
}

// luaValues goes through a getter and setter of text, since the component keeps a list while the
// template holds one string. The injections entry declares the kinds of its two keys and leaves
// the conversion to the two functions above.
std::vector<Field> LuaBehaviourFields() {
    return {
        Field::Member("luaClassName", &LuaBehaviour::luaClassName),
        Field::Property("luaValues", &LuaBehaviour::LuaValuesText, &LuaBehaviour::SetLuaValuesText),
        Field::Records<LuaBehaviour>("injections", "LuaInjection",
                                     {{"name", "string", engine::FieldKind::String},
                                      {"value", "Object", engine::FieldKind::ObjectReference}},
                                     &InjectionRecords, &SetInjectionRecords),
    };
}

// Builds the registry entry for one component type. The base is given by its registered name, not
// as a C++ type, so it has to match the string that base is registered under.
template <class T>
void RegisterComponent(std::string_view name, std::string base, std::vector<Field> fields = {}) {
    ComponentRegistry::TypeInfo info;
    // The object is made as T and handed out as a Component pointer; the shared_ptr still destroys
    // it as T.
    info.create = [] { return std::static_pointer_cast<engine::Component>(std::make_shared<T>()); };
    info.matches = &engine::IsComponentOf<T>;
    info.fields = std::move(fields);
    info.base = std::move(base);
    // Records the exact C++ type next to the matches function, so the entry can be tied to T as
    // well as to its name.
    info.type = typeid(T);
    ComponentRegistry::RegisterType(name, std::move(info));
}

// Delegates are set from scripts (a Lua function or nil); reading one back is not offered.
template <class T, class C>
void Delegate(luabind::Class<C>& cls, std::string_view name, engine::VoidDelegate T::*member) {
    // The nullptr stands where the getter would go, which makes the property write-only. T and C
    // are separate because a pointer to an inherited member has the type of the class that
    // declares it: if a base of C holds the delegate, T is that base.
    luabind::detail::AddProperty(cls.info(), name, nullptr,
                                 luabind::detail::MakeLambda<void, engine::VoidDelegate>(
                                     [member](void* self, engine::VoidDelegate d) {
                                         // self arrives as void*, so it is cast to C, the class
                                         // the property is registered on, before the member
                                         // pointer is applied. Assigning replaces the previous
                                         // delegate, so a property holds one handler at a time; an
                                         // empty delegate removes it.
                                         static_cast<C*>(self)->*member = std::move(d);
                                     }),
                                 false);
}

template <class T>
std::shared_ptr<engine::SceneObject> PressOf(const T& e) {
    // The event holds its target weakly. lock() gives a shared_ptr, which is empty when no target
    // was set or the object is already gone, so scripts must expect no object here. EnterOf works
    // alike.
    return e.pointerPress.lock();
}
template <class T>
std::shared_ptr<engine::SceneObject> EnterOf(const T& e) {
    return e.pointerEnter.lock();
}

// Returns a copy of the vector, as InjectionsOf does. A script that adds or removes entries
// changes its own list and not the component's.
std::vector<LuaValue> ValuesOf(const LuaBehaviour& b) { return b.luaValues; }
std::vector<LuaInjection> InjectionsOf(const LuaBehaviour& b) { return b.injections; }
luabind::Table ObjectOf(const LuaBehaviour& b) { return b.luaObj; }
// Takes the component non-const because InitLua acts on it, while ObjectOf reads luaObj in
// whatever state it is.
luabind::Table InitLuaOf(LuaBehaviour& b) { return b.InitLua(); }
std::shared_ptr<engine::Object> InjectionValue(const LuaInjection& i) { return i.value(); }
// Adapts the setter to an argument taken by value. An empty pointer is passed on to SetValue like
// any other.
void SetInjectionValue(LuaInjection& i, std::shared_ptr<engine::Object> v) { i.SetValue(v); }
// Scripts receive the button as the number of its enum value.
int ButtonOf(const engine::PointerEventData& e) { return static_cast<int>(e.button); }
// YieldAndCallback is overloaded, so its address alone would be ambiguous. This and the next two
// functions each fix one type for what is waited on (an operation, another routine or a number of
// seconds) and let the compiler choose the overload.
engine::RoutineHandle YieldOp(LuaBehaviour& b, std::shared_ptr<engine::AsyncOperation> op, std::function<void()> f) {
    return b.YieldAndCallback(op, std::move(f));
}
engine::RoutineHandle YieldRoutine(LuaBehaviour& b, const engine::RoutineHandle& r, std::function<void()> f) {
    return b.YieldAndCallback(r, std::move(f));
}
engine::RoutineHandle YieldSeconds(LuaBehaviour& b, double seconds, std::function<void()> f) {
    return b.YieldAndCallback(seconds, std::move(f));
}

}  // namespace

void LuaBehaviourBinding::Install() {
    // Guards both the registry entries and the queued setup, since they run inside one
    // initialiser: a second call can neither register a type again nor add a second setup.
    static const bool once = [] {
        // LuaBehaviour comes before the two kinds that name it as their base. They pass no fields
        // of their own and rely on that base name for theirs.
        RegisterComponent<LuaBehaviour>("LuaBehaviour", "Behaviour", LuaBehaviourFields());
        RegisterComponent<LuaTriggerBehaviour>("LuaTriggerBehaviour", "LuaBehaviour");
        RegisterComponent<LuaDragableBehaviour>("LuaDragableBehaviour", "LuaBehaviour");
        RegisterComponent<DragEventTriggerListener>("DragEventTriggerListener", "Behaviour");
        RegisterComponent<EventTriggerListener>("EventTriggerListener", "Behaviour",
                                                {Field::Member("durationThreshold", &EventTriggerListener::durationThreshold)});
        // Register does not run now; LuaManager gets its address and calls it with an environment
        // later.
        LuaManager::Instance().AddEnvironmentSetup(&LuaBehaviourBinding::Register);
        return true;
    }();
    (void)once;
}

void LuaBehaviourBinding::Register(luabind::Environment& env) {
    using luabind::Class;
    // The engine bases these derive from; registering a class again only adds to it.
    Class<engine::Object>(env, "engine.Object");
    // Each Base call refers to a class registered on an earlier line, so the chain Object,
    // Component, Behaviour is built from the root downwards. Keep that order when adding a class.
    Class<engine::Component>(env, "engine.Component").Base<engine::Object>();
    Class<engine::Behaviour>(env, "engine.Behaviour").Base<engine::Component>().Fields("Behaviour");
    Class<engine::SceneObject>(env, "engine.SceneObject").Base<engine::Object>();
    Class<engine::RoutineHandle>(env, "engine.RoutineHandle").Method("IsRunning", &engine::RoutineHandle::IsRunning);
    Class<engine::Vector2>(env, "engine.Vector2")
        .Constructor<float, float>()
        .Property("x", &engine::Vector2::x)
        .Property("y", &engine::Vector2::y);
    Class<engine::BaseEventData>(env, "engine.BaseEventData").Property("used", &engine::BaseEventData::used);
    // button, pointerPress and pointerEnter use adapter functions, while the other properties bind
    // the data members directly.
    Class<engine::PointerEventData>(env, "engine.PointerEventData")
        .Base<engine::BaseEventData>()
        .Property("position", &engine::PointerEventData::position)
        .Property("delta", &engine::PointerEventData::delta)
        .Property("button", &ButtonOf)
        .Property("clickCount", &engine::PointerEventData::clickCount)
        .Property("pointerPress", &PressOf<engine::PointerEventData>)
        .Property("pointerEnter", &EnterOf<engine::PointerEventData>);

    // LuaValue and LuaInjection are the element types of the two lists that LuaBehaviour exposes
    // below, so scripts can read name and value on each entry.
    Class<LuaValue>(env, "LuaValue").Property("name", &LuaValue::name).Property("value", &LuaValue::value);
    Class<LuaInjection>(env, "LuaInjection")
        .Property("name", &LuaInjection::name)
        .Property("value", &InjectionValue, &SetInjectionValue);

    // luaValues, injections and luaObj are given a getter and no setter, so scripts cannot replace
    // them. The three YieldAndCallback entries share a name and a callback argument and differ in
    // the type of the first argument.
    Class<LuaBehaviour>(env, "LuaBehaviour")
        .Base<engine::Behaviour>()
        .Property("luaClassName", &LuaBehaviour::luaClassName)
        .Property("luaValues", &ValuesOf)
        .Property("injections", &InjectionsOf)
        .Property("luaObj", &ObjectOf)
        .Method("InitLua", &InitLuaOf)
        .Method("YieldAndCallback", &YieldOp)
        .Method("YieldAndCallback", &YieldRoutine)
        .Method("YieldAndCallback", &YieldSeconds);
    // Adds no members of its own; scripts use it through what LuaBehaviour offers.
    Class<LuaTriggerBehaviour>(env, "LuaTriggerBehaviour").Base<LuaBehaviour>();
    // Held in a variable because Delegate takes the builder by reference. The two listeners below
    // are built in the same way.
    auto drag = Class<LuaDragableBehaviour>(env, "LuaDragableBehaviour").Base<LuaBehaviour>();
    Delegate(drag, "onClick", &LuaDragableBehaviour::onClick);

    auto dragListener = Class<DragEventTriggerListener>(env, "DragEventTriggerListener")
                            .Base<engine::Behaviour>()
                            .Static("Get", &DragEventTriggerListener::Get)
                            .Method("Enable", &DragEventTriggerListener::Enable)
                            .Property("m_Enabled", &DragEventTriggerListener::m_Enabled);
    Delegate(dragListener, "onBeginDrag", &DragEventTriggerListener::onBeginDrag);
    Delegate(dragListener, "onDrag", &DragEventTriggerListener::onDrag);
    Delegate(dragListener, "onEndDrag", &DragEventTriggerListener::onEndDrag);
    Delegate(dragListener, "onDrop", &DragEventTriggerListener::onDrop);

    // durationThreshold is the one member here that Install also offers as a template field, so
    // both a template and a script can set it.
    auto listener = Class<EventTriggerListener>(env, "EventTriggerListener")
                        .Base<engine::Behaviour>()
                        .Static("Get", &EventTriggerListener::Get)
                        .Method("Enable", &EventTriggerListener::Enable)
                        .Property("m_Enabled", &EventTriggerListener::m_Enabled)
                        .Property("durationThreshold", &EventTriggerListener::durationThreshold)
                        .Property("isPointerDown", &EventTriggerListener::isPointerDown)
                        .Property("longPressTriggered", &EventTriggerListener::longPressTriggered)
                        .Property("timePressStarted", &EventTriggerListener::timePressStarted);
    // Each delegate needs its own line here: one that is added to the listener class but not
    // listed stays out of reach of scripts.
    Delegate(listener, "onClick", &EventTriggerListener::onClick);
    Delegate(listener, "onDown", &EventTriggerListener::onDown);
    Delegate(listener, "onEnter", &EventTriggerListener::onEnter);
    Delegate(listener, "onExit", &EventTriggerListener::onExit);
    Delegate(listener, "onUp", &EventTriggerListener::onUp);
    Delegate(listener, "onSelect", &EventTriggerListener::onSelect);
    Delegate(listener, "onUpdateSelect", &EventTriggerListener::onUpdateSelect);
    Delegate(listener, "onPressed", &EventTriggerListener::onPressed);
}
