#include "lua/LuaDragableBehaviour.h"

#include "platform/engine/scene/SceneObject.h"

namespace {
luabind::Value EventValue(const LuaDragableBehaviour::Event& e) {
    return e ? luabind::Value::Object(e) : luabind::Value();
}
}  // namespace

luabind::Table LuaDragableBehaviour::InitLua() {
    if (!CreateLuaObject()) return luaObj;
    using luabind::LuaDragBehaviourFunc;
    luaOnBeginDrag = Lookup<LuaDragBehaviourFunc>("OnBeginDrag");
    luaOnDrag = Lookup<LuaDragBehaviourFunc>("OnDrag");
    luaOnEndDrag = Lookup<LuaDragBehaviourFunc>("OnEndDrag");
    luaOnDrop = Lookup<LuaDragBehaviourFunc>("OnDrop");
    luaOnPointerDown = Lookup<LuaDragBehaviourFunc>("OnPointerDown");
    luaOnPointerUp = Lookup<LuaDragBehaviourFunc>("OnPointerUp");
    luaOnClick = Lookup<LuaDragBehaviourFunc>("OnClick");
    return luaObj;
}

void LuaDragableBehaviour::ForwardEvent(const luabind::LuaDragBehaviourFunc& handle, const Event& eventData) {
    Forward(handle, EventValue(eventData));
}

void LuaDragableBehaviour::OnPointerDown(const Event& eventData) { ForwardEvent(luaOnPointerDown, eventData); }
void LuaDragableBehaviour::OnPointerUp(const Event& eventData) { ForwardEvent(luaOnPointerUp, eventData); }
void LuaDragableBehaviour::OnBeginDrag(const Event& eventData) { ForwardEvent(luaOnBeginDrag, eventData); }
void LuaDragableBehaviour::OnDrag(const Event& eventData) { ForwardEvent(luaOnDrag, eventData); }
void LuaDragableBehaviour::OnEndDrag(const Event& eventData) { ForwardEvent(luaOnEndDrag, eventData); }
void LuaDragableBehaviour::OnDrop(const Event& eventData) { ForwardEvent(luaOnDrop, eventData); }

void LuaDragableBehaviour::OnPointerClick(const Event& eventData) {
    if (!CanForward(luaOnClick)) return;
    ForwardEvent(luaOnClick, eventData);
    if (!onClick) return;
    try {
        onClick(gameObject(), eventData);
    } catch (const std::exception& e) {
        ReportScriptError(e);
    }
}

void LuaDragableBehaviour::ForgetHandles() {
    LuaBehaviour::ForgetHandles();
    luaOnBeginDrag = {};
    luaOnDrag = {};
    luaOnEndDrag = {};
    luaOnDrop = {};
    luaOnPointerDown = {};
    luaOnPointerUp = {};
    luaOnClick = {};
}
