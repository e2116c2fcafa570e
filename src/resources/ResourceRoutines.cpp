/*
 * Hands each routine to the starter if one is set, else to a carrier behaviour created on first
 * need. Both sit in one function-local state built at first use, so a call made during static
 * initialisation finds it ready.
 */
#include "resources/ResourceRoutines.h"

#include <memory>
#include <utility>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"

namespace Base {
namespace {

// Owns routines and nothing else.
class RoutineCarrier : public engine::Behaviour {};

struct State {
    ResourceRoutines::Starter starter;
    std::weak_ptr<RoutineCarrier> carrier;
};

State& GetState() {
    static State state;
    return state;
}

std::shared_ptr<RoutineCarrier> Carrier() {
    State& s = GetState();
    auto carrier = s.carrier.lock();
    // The pointer is weak, so it never keeps a destroyed carrier in memory. One that is alive but
    // disabled is passed over as well, and a new object takes its place.
    if (carrier && !carrier->IsDestroyed() && carrier->isActiveAndEnabled()) return carrier;
    auto object = engine::SceneObject::Create("ResourceRoutines");
    object->SetHideFlags(engine::HideFlags::HiddenAndNotSaved);
    engine::SceneObject::DontDestroyOnLoad(object.get());
    carrier = object->AddComponent<RoutineCarrier>();
    s.carrier = carrier;
    return carrier;
}

}  // namespace

void ResourceRoutines::SetStarter(Starter starter) { GetState().starter = std::move(starter); }

engine::RoutineHandle ResourceRoutines::Start(engine::Routine routine) {
    if (const Starter& starter = GetState().starter) return starter(std::move(routine));
    return Carrier()->StartRoutine(std::move(routine));
}

}  // namespace Base
