#pragma once
// Shared by the binding's tests: run a chunk and get its results or its error message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/luabind/Environment.h"
#include "platform/luabind/ScriptError.h"

namespace luatest {

inline std::vector<luabind::Value> Exec(luabind::Environment& env, const std::string& code) {
    return env.DoString(code, "test");
}

// The message of the ScriptError the chunk raises; "<no error>" when it runs through.
inline std::string ErrorOf(luabind::Environment& env, const std::string& code) {
    try {
        env.DoString(code, "test");
    } catch (const luabind::ScriptError& e) {
        return e.message();
    }
    return "<no error>";
}

// The first result as text, for table-driven checks.
inline std::string First(luabind::Environment& env, const std::string& code) {
    const auto r = Exec(env, code);
    return r.empty() ? "<nothing>" : r[0].AsString();
}

}  // namespace luatest
