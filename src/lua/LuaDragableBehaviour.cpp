/*
 * Passes pointer, drag and click events on to the script functions held in the handle members.
 * KindHandles pairs each handle with its script name, and every event goes through ForwardEvent to
 * the inherited Forward. A click has a second stage, the host delegate, which runs after the
 * script.
 */
#include "lua/LuaDragableBehaviour.h"

#include "lua/GuardedScriptCall.h"
#include "platform/engine/scene/SceneObject.h"

namespace {
// A null event becomes an empty value instead of an object wrapping a null pointer.
luabind::Value EventValue(const LuaDragableBehaviour::Event& e) {
    return e ? luabind::Value::Object(e) : luabind::Value();
}
}  // namespace

// The entries point into this object, so the list must not outlive it.
std::vector<Zorv::Lua::ScriptHandle> LuaDragableBehaviour::KindHandles() {
    return {
        {&luaOnBeginDrag, "OnBeginDrag"},     {&luaOnDrag, "OnDrag"},           {&luaOnEndDrag, "OnEndDrag"},
        {&luaOnDrop, "OnDrop"},               {&luaOnPointerDown, "OnPointerDown"},
        {&luaOnPointerUp, "OnPointerUp"},     {&luaOnClick, "OnClick"},
    };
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
    if (onClick) Zorv::Lua::RunGuarded("onClick", [&] { onClick(gameObject(), eventData); });
}
