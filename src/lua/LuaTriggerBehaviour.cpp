#include "lua/LuaTriggerBehaviour.h"

#include "platform/engine/scene/Component.h"

namespace {
luabind::Value Other(const std::shared_ptr<engine::Component>& other) {
    return other ? luabind::Value::Object(other) : luabind::Value();
}
}  // namespace

luabind::Table LuaTriggerBehaviour::InitLua() {
    if (!CreateLuaObject()) return luaObj;
    using luabind::LuaBehaviourFunc1;
    luaOnTriggerEnter = Lookup<LuaBehaviourFunc1>("OnTriggerEnter");
    luaOnTriggerExit = Lookup<LuaBehaviourFunc1>("OnTriggerExit");
    luaOnTriggerStay = Lookup<LuaBehaviourFunc1>("OnTriggerStay");
    luaOnCollisionEnter = Lookup<LuaBehaviourFunc1>("OnCollisionEnter");
    luaOnCollisionExit = Lookup<LuaBehaviourFunc1>("OnCollisionExit");
    luaOnCollisionStay = Lookup<LuaBehaviourFunc1>("OnCollisionStay");
    return luaObj;
}

void LuaTriggerBehaviour::OnTriggerEnter(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnTriggerEnter, Other(other));
}
void LuaTriggerBehaviour::OnTriggerStay(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnTriggerStay, Other(other));
}
void LuaTriggerBehaviour::OnTriggerExit(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnTriggerExit, Other(other));
}
void LuaTriggerBehaviour::OnCollisionEnter(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnCollisionEnter, Other(other));
}
void LuaTriggerBehaviour::OnCollisionStay(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnCollisionStay, Other(other));
}
void LuaTriggerBehaviour::OnCollisionExit(const std::shared_ptr<engine::Component>& other) {
    Forward(luaOnCollisionExit, Other(other));
}

void LuaTriggerBehaviour::ForgetHandles() {
    LuaBehaviour::ForgetHandles();
    luaOnTriggerEnter = {};
    luaOnTriggerExit = {};
    luaOnTriggerStay = {};
    luaOnCollisionEnter = {};
    luaOnCollisionExit = {};
    luaOnCollisionStay = {};
}
