/*
 * Reports an unbalanced stack with the entry's name and both counts, then ends the process, so
 * control does not return to the guard.
 */
#include "platform/luabind/StackCheck.h"

#include <cstdlib>
#include <string>

#include "platform/engine/core/Console.h"

namespace luabind::detail {

void StackUnbalanced(const char* where, int expected, int found) {
    engine::Console::LogError(std::string("luabind: ") + where + " left " + std::to_string(found) +
                              " values on the stack, " + std::to_string(expected) + " expected");
    std::abort();
}

}  // namespace luabind::detail
