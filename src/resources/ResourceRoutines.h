#pragma once
// ResourceRoutines: where the resource system runs its routines (asynchronous resource and scene
// loads).
//
// The host object sets a starter when it exists; until then the routines run on a hidden
// behaviour of a hidden object of their own, kept through scene changes and made again if it was
// destroyed. A routine stops with whatever runs it. Main thread only.
#include <functional>

namespace engine {
class Routine;
class RoutineHandle;
}  // namespace engine

namespace Base {

class ResourceRoutines {
public:
    ResourceRoutines() = delete;

    using Starter = std::function<engine::RoutineHandle(engine::Routine)>;
    // An empty starter goes back to the resource system's own object.
    static void SetStarter(Starter starter);
    static engine::RoutineHandle Start(engine::Routine routine);
};

}  // namespace Base
