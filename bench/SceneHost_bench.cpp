// The scene half of the host API on its hottest path: a script moving an object and reading its
// position back, SetPosition then GetPosition with three out values, through
// Zorv.Lua.LuaCallHostFunctions, against two hand-written lua_CFunctions doing the same work
// (check the object, reach its transform, set or read the world position) called the same way.
#include <lua.hpp>

#include <memory>
#include <string>

#include "Bench.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/SceneHostBindings.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Value.h"

namespace {

constexpr int kLoop = 100'000;

engine::SceneObject& HandObject(lua_State* L) {
    auto* go = *static_cast<engine::SceneObject**>(luaL_checkudata(L, 1, "HandObject"));
    if (go == nullptr || go->IsDestroyed()) luaL_argerror(L, 1, "a live scene object expected");
    return *go;
}

int HandSetPosition(lua_State* L) {
    engine::SceneObject& go = HandObject(L);
    const engine::Vector3 p(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3)),
                            static_cast<float>(luaL_checknumber(L, 4)));
    go.transform()->SetPosition(p);
    return 0;
}

int HandGetPosition(lua_State* L) {
    const engine::Vector3 p = HandObject(L).transform()->position();
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    lua_pushnumber(L, p.z);
    return 3;
}

void PushHandObject(lua_State* L, engine::SceneObject* go) {
    *static_cast<engine::SceneObject**>(lua_newuserdatauv(L, sizeof(go), 0)) = go;
    luaL_newmetatable(L, "HandObject");
    lua_setmetatable(L, -2);
}

// The same loop for both: api.SetPosition and api.GetPosition read from the table each time.
const char* const kLoopSource = R"(
    return function(api, go, n)
        local s = 0
        for i = 1, n do
            api.SetPosition(go, i, 2, 3)
            local x, y, z = api.GetPosition(go)
            s = s + x + y + z
        end
        return s
    end
)";

}  // namespace

ZORV_BENCH(scene_host_set_get_position) {
    luabind::Environment env;
    Zorv::Lua::RegisterHostApi(env);
    Zorv::Lua::RegisterSceneHostApi(env);
    auto parent = engine::SceneObject::Create("Parent");
    auto go = engine::SceneObject::Create("Mover");
    go->transform()->SetParent(parent->transform(), false);
    parent->transform()->SetPosition({1, 0, 0});

    lua_State* L = env.state();
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &HandSetPosition);
    lua_setfield(L, -2, "SetPosition");
    lua_pushcfunction(L, &HandGetPosition);
    lua_setfield(L, -2, "GetPosition");
    lua_setglobal(L, "Hand");
    PushHandObject(L, go.get());
    lua_setglobal(L, "handObject");
    env.SetGlobal("boundObject", luabind::Value::Object(go));

    const luabind::Function loop = env.DoString(kLoopSource)[0].AsFunction();
    const luabind::Value n(kLoop);
    const luabind::Value api = env.DoString("return Zorv.Lua.LuaCallHostFunctions")[0];
    const luabind::Value hand = env.GetGlobal("Hand");
    const luabind::Value bound = env.GetGlobal("boundObject");
    const luabind::Value handObject = env.GetGlobal("handObject");

    const double ours = bench::TimePerCall([&] { loop.Call({api, bound, n}); }) / kLoop;
    const double anchor = bench::TimePerCall([&] { loop.Call({hand, handObject, n}); }) / kLoop;
    bench::Report("Lua -> host SetPosition + GetPosition (3 out values)", ours * 1e9, "hand-written lua_CFunction",
                  anchor * 1e9, "ns/pair", bench::Kind::Cost);
    engine::Object::DestroyImmediate(parent);
}
