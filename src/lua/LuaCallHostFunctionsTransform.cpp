// LuaCallHostScene: the transform getters and setters, numbers in and out values back.
#include <stdexcept>
#include <string>

#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/core/Quaternion.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Transform.h"

namespace Zorv::Lua {
namespace {

// The getters pass the temporary a Transform call returns straight in here; the const reference
// keeps it alive until all three components are copied out.
void Out(const engine::Vector3& v, float& x, float& y, float& z) {
    x = v.x;
    y = v.y;
    z = v.z;
}

void Out(const engine::Quaternion& q, float& x, float& y, float& z, float& w) {
    x = q.x;
    y = q.y;
    z = q.z;
    w = q.w;
}

// A rotation of zero length has no direction; normalising it would make one up.
engine::Quaternion RotationFrom(float x, float y, float z, float w, const char* function) {
    const engine::Quaternion q(x, y, z, w);
    // The test is a negated "greater than" on purpose: with a NaN component the sum is NaN, the
    // comparison is false and the rotation is refused as well. Components so small that their
    // squares vanish in float, such as 1e-30, count as zero too. Length is not corrected here: (0,
    // 0, 0, 2) sums to 4 and is returned as given.
    if (!(x * x + y * y + z * z + w * w > 0.0f)) throw std::invalid_argument(std::string(function) + ": a zero rotation");
    return q;
}

}  // namespace

void LuaCallHostScene::GetPosition(engine::Object* target, float& x, float& y, float& z) {
    Out(TransformOf(target, "GetPosition").position(), x, y, z);
}
// All three axes are replaced at once, so a caller that wants to move along one axis has to read
// the other two with GetPosition first.
void LuaCallHostScene::SetPosition(engine::Object* target, float x, float y, float z) {
    TransformOf(target, "SetPosition").SetPosition({x, y, z});
}
void LuaCallHostScene::GetLocalPosition(engine::Object* target, float& x, float& y, float& z) {
    Out(TransformOf(target, "GetLocalPosition").localPosition(), x, y, z);
}
void LuaCallHostScene::SetLocalPosition(engine::Object* target, float x, float y, float z) {
    TransformOf(target, "SetLocalPosition").SetLocalPosition({x, y, z});
}
void LuaCallHostScene::GetLocalScale(engine::Object* target, float& x, float& y, float& z) {
    Out(TransformOf(target, "GetLocalScale").localScale(), x, y, z);
}
void LuaCallHostScene::SetLocalScale(engine::Object* target, float x, float y, float z) {
    TransformOf(target, "SetLocalScale").SetLocalScale({x, y, z});
}
void LuaCallHostScene::GetEulerAngles(engine::Object* target, float& x, float& y, float& z) {
    Out(TransformOf(target, "GetEulerAngles").eulerAngles(), x, y, z);
}
void LuaCallHostScene::SetEulerAngles(engine::Object* target, float x, float y, float z) {
    TransformOf(target, "SetEulerAngles").SetEulerAngles({x, y, z});
}
void LuaCallHostScene::GetLocalEulerAngles(engine::Object* target, float& x, float& y, float& z) {
    Out(TransformOf(target, "GetLocalEulerAngles").localEulerAngles(), x, y, z);
}
void LuaCallHostScene::SetLocalEulerAngles(engine::Object* target, float x, float y, float z) {
    TransformOf(target, "SetLocalEulerAngles").SetLocalEulerAngles({x, y, z});
}
void LuaCallHostScene::GetRotation(engine::Object* target, float& x, float& y, float& z, float& w) {
    Out(TransformOf(target, "GetRotation").rotation(), x, y, z, w);
}
void LuaCallHostScene::SetRotation(engine::Object* target, float x, float y, float z, float w) {
    // Resolving the target in a statement of its own puts it before the rotation check, so a
    // failure there is the one reported when both arguments are bad.
    engine::Transform& t = TransformOf(target, "SetRotation");
    // RotationFrom throws before the setter is entered, so a refused rotation leaves the transform
    // as it was.
    t.SetRotation(RotationFrom(x, y, z, w, "SetRotation"));
}
void LuaCallHostScene::GetLocalRotation(engine::Object* target, float& x, float& y, float& z, float& w) {
    Out(TransformOf(target, "GetLocalRotation").localRotation(), x, y, z, w);
}
void LuaCallHostScene::SetLocalRotation(engine::Object* target, float x, float y, float z, float w) {
    engine::Transform& t = TransformOf(target, "SetLocalRotation");
    t.SetLocalRotation(RotationFrom(x, y, z, w, "SetLocalRotation"));
}

}  // namespace Zorv::Lua
