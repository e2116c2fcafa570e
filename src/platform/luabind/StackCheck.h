#pragma once
// StackCheck: the stack-balance guard of the binding's entries from Lua (the trampolines and the
// other C functions scripts call). Made first thing in the entry, it records the stack top; every
// normal exit returns through Returning(n), which checks that exactly the n results lie above what
// the entry found. A mismatch is a fault in the binding, not in a script: it is logged and the
// process aborts, as a failed assertion does. Exits that raise a Lua error are not checked (Lua
// discards the stack of a failed call).
//
// The check is on in builds with assertions (NDEBUG not defined) and wherever
// ZORV_LUA_STACK_CHECK is defined as 1 before this header; otherwise the guard is empty.
#include <lua.hpp>

namespace luabind::detail {

// Logs "<where> left <found> values on the stack, <expected> expected" and aborts.
[[noreturn]] void StackUnbalanced(const char* where, int expected, int found);

class CheckedStack {
public:
    CheckedStack(lua_State* L, const char* where) : L_(L), where_(where), top_(lua_gettop(L)) {}
    // For an entry that removes (negative) or inserts values below its results before it returns.
    void Shift(int delta) { top_ += delta; }
    int Returning(int results) const {
        const int found = lua_gettop(L_) - top_;
        if (found != results) StackUnbalanced(where_, results, found);
        return results;
    }

private:
    lua_State* L_;
    const char* where_;
    int top_;
};

class UncheckedStack {
public:
    UncheckedStack(lua_State*, const char*) {}
    void Shift(int) {}
    int Returning(int results) const { return results; }
};

// Used only inside the binding's own source files (never in an inline function of a header), so
// that sources compiled with and without the check do not disagree on one definition.
#if !defined(NDEBUG) || (defined(ZORV_LUA_STACK_CHECK) && ZORV_LUA_STACK_CHECK)
using StackCheck = CheckedStack;
#else
using StackCheck = UncheckedStack;
#endif

}  // namespace luabind::detail
