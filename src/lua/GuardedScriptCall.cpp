#include "lua/GuardedScriptCall.h"

#include <exception>

#include "log/Debugger.h"
#include "platform/luabind/ScriptError.h"

namespace Zorv::Lua {

void RunGuarded(const std::string& what, const std::function<void()>& call) {
    try {
        call();
    } catch (const luabind::ScriptError& e) {
        Debugger::LogException(what + ": " + e.message() + "\n" + e.traceback());
    } catch (const std::exception& e) {
        Debugger::LogException(what + ": " + e.what());
    }
}

}  // namespace Zorv::Lua
