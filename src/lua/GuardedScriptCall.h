#pragma once
// RunGuarded: runs a script callback from inside a host pump (the timer pass, the sound manager's
// update, a download's finishing step) and logs its error there, so that one failing callback
// cannot cut the pump short and cost the callbacks after it. `what` names the callback in the log.
#include <functional>
#include <string>

namespace Zorv::Lua {

void RunGuarded(const std::string& what, const std::function<void()>& call);

}  // namespace Zorv::Lua
