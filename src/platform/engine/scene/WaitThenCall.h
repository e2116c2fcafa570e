#pragma once
// The waiting routine host objects offer scripts: it waits for one thing — a routine (run to its
// end), an engine operation, seconds of game time, or nothing (one frame) — then calls its
// callback once. Main thread, like every routine.
#include <functional>
#include <memory>
#include <variant>

#include "platform/engine/scene/Routine.h"

namespace engine {

class AsyncOperation;

using WaitTarget = std::variant<std::monostate, Routine, std::shared_ptr<AsyncOperation>, WaitForSeconds>;

Routine WaitThenCall(WaitTarget target, std::function<void()> callback);

}  // namespace engine
