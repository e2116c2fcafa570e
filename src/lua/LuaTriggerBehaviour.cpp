/*
 * Turns contact events into script calls. Each handler wraps the other collider as a script value
 * and passes it to Forward along with the handle of its own event; the table of handles and names
 * says which script function each handle stands for.
 */
#include "lua/LuaTriggerBehaviour.h"

#include "platform/engine/scene/Component.h"

namespace {
// A null component becomes a default-constructed Value, so Value::Object is not handed an empty
// pointer.
luabind::Value Other(const std::shared_ptr<engine::Component>& other) {
    return other ? luabind::Value::Object(other) : luabind::Value();
}
}  // namespace

// The pairing is by hand: a handle listed under another event's name would send its contacts to
// that script function.
std::vector<Zorv::Lua::ScriptHandle> LuaTriggerBehaviour::KindHandles() {
    return {
        {&luaOnTriggerEnter, "OnTriggerEnter"},     {&luaOnTriggerExit, "OnTriggerExit"},
        {&luaOnTriggerStay, "OnTriggerStay"},       {&luaOnCollisionEnter, "OnCollisionEnter"},
        {&luaOnCollisionExit, "OnCollisionExit"},   {&luaOnCollisionStay, "OnCollisionStay"},
    };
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
