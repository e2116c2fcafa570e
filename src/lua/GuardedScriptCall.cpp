/*
 * Runs a host call into scripts inside a try block and turns an exception into one log entry and a
 * false result. RunWhileScriptsRun puts a check of the Lua environment in front of RunGuarded.
 */
#include "lua/GuardedScriptCall.h"

#include <exception>
#include <string>

#include "log/Debugger.h"
#include "lua/LuaManager.h"

namespace Zorv::Lua {
namespace {

// A script error's text already ends with its traceback (luabind::ScriptError).
void LogFailure(std::string_view what, std::string_view why) {
    std::string text(what);
    text += ": ";
    text += why;
    Debugger::LogException(text);
}

}  // namespace

bool RunGuarded(std::string_view what, const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        LogFailure(what, e.what());
    } catch (...) {
        LogFailure(what, "unknown error");
    }
    return false;
}

bool RunWhileScriptsRun(std::string_view what, const std::function<void()>& call) {
    // This false is not logged, unlike that of a failed call.
    if (!LuaManager::Instance().IsLuaRunning()) return false;
    return RunGuarded(what, call);
}

}  // namespace Zorv::Lua
