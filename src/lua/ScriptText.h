#pragma once
// ScriptText: the scripts' "GetLanguage" text of a key, for the host's own dialogs. The key
// itself when the scripts cannot answer: the environment does not run, the scripts define no
// "GetLanguage", or it fails (logged as a script error). Main thread only.
#include <string>
#include <string_view>

namespace Zorv::Lua {

std::string ScriptText(std::string_view key);

}  // namespace Zorv::Lua
