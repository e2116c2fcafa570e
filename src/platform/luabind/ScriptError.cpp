#include "platform/luabind/ScriptError.h"

namespace luabind {
namespace {

std::string Joined(const std::string& message, const std::string& traceback) {
    return traceback.empty() ? message : message + "\n" + traceback;
}

}  // namespace

// what() holds both parts, so that code logging only what() still shows where it happened.
ScriptError::ScriptError(std::string message, std::string traceback)
    : std::runtime_error(Joined(message, traceback)), message_(std::move(message)), traceback_(std::move(traceback)) {}

}  // namespace luabind
