// The binding's two hot paths against the same work written by hand on the raw Lua C API:
//  - script -> host: a GetPosition method with three out values, called from a Lua loop;
//  - host -> script: "Update" on 10,000 script objects through bound handles.
#include <lua.hpp>

#include <string>
#include <vector>

#include "Bench.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Handles.h"

namespace {

// Times calls that cross between C++ and Lua in both directions, beside the same calls made
// through the raw Lua C API. For the first direction one Lua loop runs over a bound object, a
// bound object with a property and a hand-made userdata, so the cost of reaching the method is
// what differs. For the other, bound handles and registry references to the same script tables are
// prepared before timing, then each side calls Update through its own set.
struct Mover {
    float x = 1, y = 2, z = 3;
    void GetPosition(float& ox, float& oy, float& oz) const {
        ox = x;
        oy = y;
        oz = z;
    }
};

// The same object type with a property: its lookups go through a function instead of a table.
struct PropMover : Mover {};

int HandGetPosition(lua_State* L) {
    const Mover* m = *static_cast<Mover**>(luaL_checkudata(L, 1, "HandMover"));
    float x, y, z;
    m->GetPosition(x, y, z);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

// Leaves one userdata on the stack that holds just the pointer, so the Mover has to outlive its
// use from Lua.
void PushHandMover(lua_State* L, Mover* m) {
    *static_cast<Mover**>(lua_newuserdatauv(L, sizeof(Mover*), 0)) = m;
    // Pushes the metatable whether or not it already existed, but returns nonzero only on
    // creation, so the method table is built once per state.
    if (luaL_newmetatable(L, "HandMover")) {
        lua_newtable(L);
        lua_pushcfunction(L, &HandGetPosition);
        lua_setfield(L, -2, "GetPosition");
        // The method table is on top here and the metatable below it; this stores the former as
        // __index and pops it.
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
}

constexpr int kLoop = 100'000;
// Summing the results uses all three out values: a default Mover adds 1 + 2 + 3 = 6 per pass.
const char* const kLoopSource =
    "return function(m, n) local s = 0 for i = 1, n do local x, y, z = m:GetPosition() s = s + x + y + z end "
    "return s end";

// Message handler for lua_pcall; level 1 leaves its own frame out of the trace.
int Traceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

}  // namespace

ZORV_BENCH(lua_binding_get_position) {
    luabind::Environment env;
    luabind::Class<Mover>(env, "Mover").Method("GetPosition", &Mover::GetPosition);
    luabind::Class<PropMover>(env, "PropMover").Method("GetPosition", &Mover::GetPosition).Property("x", &Mover::x);
    Mover mover;
    PropMover propMover;
    lua_State* L = env.state();
    PushHandMover(L, &mover);
    lua_setglobal(L, "hand");
    env.SetGlobal("bound", luabind::Value::Object(&mover));
    env.SetGlobal("boundProp", luabind::Value::Object(&propMover));
    const luabind::Function loop = env.DoString(kLoopSource)[0].AsFunction();
    const luabind::Value n(kLoop);
    const luabind::Value hand = env.GetGlobal("hand");
    const luabind::Value bound = env.GetGlobal("bound");
    const luabind::Value boundProp = env.GetGlobal("boundProp");

    const double ours = bench::TimePerCall([&] { loop.Call({bound, n}); }) / kLoop;
    const double withProps = bench::TimePerCall([&] { loop.Call({boundProp, n}); }) / kLoop;
    const double anchor = bench::TimePerCall([&] { loop.Call({hand, n}); }) / kLoop;
    bench::Report("Lua -> host GetPosition, 3 out values", ours * 1e9, "hand-written lua_CFunction", anchor * 1e9,
                  "ns/call", bench::Kind::Cost);
    bench::Report("  the same on a class with properties", withProps * 1e9, "hand-written lua_CFunction",
                  anchor * 1e9, "ns/call", bench::Kind::Cost);
}

ZORV_BENCH(lua_binding_update_handles) {
    constexpr int kObjects = 10'000;
    luabind::Environment env;
    env.DoString(
        "objs = {} local mt = {__index = {Update = function(self) self.n = self.n + 1 end}} "
        "for i = 1, " + std::to_string(kObjects) + " do objs[i] = setmetatable({n = 0}, mt) end");
    const luabind::Table objs = env.GetGlobal("objs").AsTable();
    std::vector<luabind::Table> tables;
    std::vector<luabind::LuaBehaviourFunc> updates;
    lua_State* L = env.state();
    std::vector<int> tableRefs, fnRefs;
    for (int i = 1; i <= kObjects; ++i) {
        tables.push_back(objs.Get(i).AsTable());
        updates.emplace_back(tables.back().GetFunction("Update"), "Update");
        // The table is pushed first and its function second. Since luaL_ref pops the top value,
        // the function's reference must be taken before the table's, which leaves the stack as it
        // was.
        luabind::detail::PushRef(L, tables.back().ref());
        lua_getfield(L, -1, "Update");
        fnRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        tableRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }

    const double ours = bench::TimePerCall([&] {
        for (int i = 0; i < kObjects; ++i) updates[static_cast<size_t>(i)](tables[static_cast<size_t>(i)]);
    });
    const double anchor = bench::TimePerCall([&] {
        for (int i = 0; i < kObjects; ++i) {
            // With handler, function and one argument pushed in this order, the handler sits at -3
            // for lua_pcall.
            lua_pushcfunction(L, &Traceback);
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRefs[static_cast<size_t>(i)]);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRefs[static_cast<size_t>(i)]);
            // A failed call leaves one message to drop and a successful one leaves nothing; the
            // handler is popped separately in both cases.
            if (lua_pcall(L, 1, 0, -3) != LUA_OK) lua_pop(L, 1);
            lua_pop(L, 1);
        }
    });
    bench::Report("host -> script Update on 10,000 objects", ours * 1e3, "raw C API pcall", anchor * 1e3, "ms/pass",
                  bench::Kind::Cost);
}
