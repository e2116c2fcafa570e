#pragma once
// The one guarded call into scripts. The host calls scripts from places that must go on whatever a
// script does: a script object's engine event, a host pump (the timer pass, the sound manager's
// update, a download's finishing step), a loader's answer, a text the host asks the scripts for.
// Those calls run through here. An error is logged once, as an exception: "<what>: <message>",
// then the script's traceback when there is one. It goes no further than this call.
//
// The layers below (the update flow, the download scheduler) keep their own plain boundary around
// the functions handed down to them and know nothing of scripts; what those functions call into
// scripts is not guarded here a second time.
#include <functional>
#include <string_view>

namespace Zorv::Lua {

// Runs call; false (logged) when it threw.
bool RunGuarded(std::string_view what, const std::function<void()>& call);
// RunGuarded while the Lua environment runs; false without running call when it does not.
bool RunWhileScriptsRun(std::string_view what, const std::function<void()>& call);

}  // namespace Zorv::Lua
