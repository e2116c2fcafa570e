// The stack-balance guard, compiled with its check on (as in builds with assertions): a C function
// that leaves more or fewer values than it returns is stopped with a message naming it; balanced
// ones, also those that consume their arguments, pass.
#define ZORV_LUA_STACK_CHECK 1
#include "platform/luabind/StackCheck.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

using luabind::detail::StackCheck;

int PushesOneReturnsOne(lua_State* L) {
    const StackCheck stack(L, "balanced");
    lua_pushinteger(L, 1);
    return stack.Returning(1);
}

int ConsumesItsArguments(lua_State* L) {
    StackCheck stack(L, "consumer");
    const int n = lua_gettop(L);
    lua_settop(L, 0);
    stack.Shift(-n);
    return stack.Returning(0);
}

int LeavesAnExtraValue(lua_State* L) {
    const StackCheck stack(L, "leaks");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    return stack.Returning(1);
}

int PopsAnArgument(lua_State* L) {
    const StackCheck stack(L, "pops");
    lua_pop(L, 1);
    return stack.Returning(0);
}

lua_State* State() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "balanced", &PushesOneReturnsOne);
    lua_register(L, "consumer", &ConsumesItsArguments);
    lua_register(L, "leaks", &LeavesAnExtraValue);
    lua_register(L, "pops", &PopsAnArgument);
    return L;
}

TEST(StackCheck, BalancedFunctionsPass) {
    lua_State* L = State();
    ASSERT_EQ(luaL_dostring(L, "assert(balanced() == 1); consumer(1, 2, 3)"), LUA_OK) << lua_tostring(L, -1);
    lua_close(L);
}

TEST(StackCheckDeathTest, UnbalancedFunctionsAreStoppedByName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"leaks()", "leaks left 2 values on the stack, 1 expected"},
        {"pops(1)", "pops left -1 values on the stack, 0 expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_DEATH(
            {
                lua_State* L = State();
                luaL_dostring(L, c.code);
            },
            c.message);
    }
}

}  // namespace
