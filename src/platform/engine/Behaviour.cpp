/*
 * Drives the life of behaviours: waking, enabling, phase callbacks, routines and destruction.
 * Refresh compares the state a behaviour should be in with what it was last told, and sends the
 * callbacks that close the gap; SetEnabled, OnActivityChanged and OnDestroyObject go through it.
 * Waking puts a behaviour in one process-wide list, which RunPhase walks. Updates reach a
 * behaviour only after a Start phase has.
 */
#include "platform/engine/Behaviour.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/engine/Console.h"
#include "platform/engine/SceneObject.h"

namespace engine {
namespace {

// Woken behaviours in wake order. Slots of behaviours that went are nulled during a phase and
// squeezed out between phases, so a phase can walk by index while callbacks add and remove.
struct LiveList {
    std::vector<Behaviour*> slots;
    int phaseDepth = 0;
    bool holes = false;
};

// Allocated once and never freed, so a behaviour destroyed during static destruction at exit can
// still unregister.
LiveList& Live() {
    static LiveList* list = new LiveList;
    return *list;
}

// Stops an exception at the callback that threw it: it is logged under the callback's name and the
// rest of the phase still runs.
template <class Fn>
void Guarded(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Console::LogException(std::string(what) + ": " + e.what());
    } catch (...) {
        Console::LogException(std::string(what) + ": unknown exception");
    }
}

}  // namespace

Behaviour::Behaviour() = default;

// Covers a behaviour that goes without OnDestroyObject; its slot must not be left pointing at
// freed memory.
Behaviour::~Behaviour() {
    Unregister();
    if (routineCount_ > 0) RoutineScheduler::StopAll(this);
}

void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled || IsDestroyed()) return;
    enabled_ = enabled;
    Refresh();
}

void Behaviour::OnActivityChanged() { Refresh(); }

// Callbacks may come back into this through SetEnabled or an activity change, so each flag is set
// before its callback runs. An OnEnable that disables its own behaviour thus gets OnDisable at
// once from the nested call, and the outer call has nothing left to do.
void Behaviour::Refresh() {
    if (IsDestroyed()) return;
    const auto objectActive = [this] {
        const SceneObject* obj = ownerObject();
        return obj != nullptr && obj->activeInHierarchy() && !obj->tearingDown_ && !IsDestroying();
    };
    bool active = objectActive();
    // Waking asks only for an active object: a disabled behaviour still gets Awake, once, but no
    // OnEnable.
    if (active && !awoken_) {
        awoken_ = true;
        LiveList& live = Live();
        liveIndex_ = static_cast<int>(live.slots.size());
        live.slots.push_back(this);
        Guarded("Awake", [this] { Awake(); });
        active = objectActive();  // Awake may have changed anything
    }
    // Disabling a behaviour leaves its routines running; an inactive or dying object ends them.
    if (!active && routineCount_ > 0) RoutineScheduler::StopAll(this);
    const bool want = active && enabled_;
    if (want && !onEnabled_) {
        onEnabled_ = true;
        Guarded("OnEnable", [this] { OnEnable(); });
    } else if (!want && onEnabled_) {
        onEnabled_ = false;
        Guarded("OnDisable", [this] { OnDisable(); });
    }
}

void Behaviour::OnDestroyObject() {
    Refresh();  // IsDestroying() holds now: OnDisable if it was enabled
    if (awoken_) Guarded("OnDestroy", [this] { OnDestroy(); });
    if (routineCount_ > 0) RoutineScheduler::StopAll(this);
    Unregister();
    Component::OnDestroyObject();
}

// Nulls the slot instead of erasing it, since erasing would shift the indexes other behaviours
// hold in liveIndex_. A second call does nothing.
void Behaviour::Unregister() {
    if (liveIndex_ < 0) return;
    LiveList& live = Live();
    live.slots[static_cast<size_t>(liveIndex_)] = nullptr;
    live.holes = true;
    liveIndex_ = -1;
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    if (!routine.valid()) {
        Console::LogWarning("StartRoutine: no routine given");
        return {};
    }
    const SceneObject* obj = ownerObject();
    if (IsDestroyed() || IsDestroying() || obj == nullptr || !obj->activeInHierarchy() || obj->tearingDown_) {
        Console::LogWarning("StartRoutine: '" + name() + "' is inactive or destroyed; the routine does not run");
        return {};
    }
    return RoutineScheduler::Start(this, std::move(routine));
}

void Behaviour::StopRoutine(const RoutineHandle& handle) { RoutineScheduler::Stop(this, handle); }

void Behaviour::StopAllRoutines() {
    if (routineCount_ > 0) RoutineScheduler::StopAll(this);
}

void Behaviour::RunPhase(Phase phase, bool flag) {
    LiveList& live = Live();
    // Only the outermost phase may squeeze the list, as a nested one would move slots under the
    // outer walk. Slots {A, null, C} become {A, C}, and C's liveIndex_ goes from 2 to 1.
    if (live.phaseDepth == 0 && live.holes) {
        size_t kept = 0;
        for (Behaviour* b : live.slots) {
            if (b == nullptr) continue;
            b->liveIndex_ = static_cast<int>(kept);
            live.slots[kept++] = b;
        }
        live.slots.resize(kept);
        live.holes = false;
    }
    ++live.phaseDepth;
    // Behaviours woken during the phase are appended past n and wait for the next one.
    const size_t n = live.slots.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* raw = live.slots[i];
        if (raw == nullptr) continue;
        // Null while the last owner is letting go of it.
        const std::shared_ptr<Object> keep = raw->weak_from_this().lock();
        if (!keep || raw->IsDestroyed()) continue;
        Behaviour& b = *raw;
        switch (phase) {
            case Phase::Start:
                if (b.onEnabled_ && !b.started_) {
                    b.started_ = true;
                    Guarded("Start", [&b] { b.Start(); });
                }
                break;
            case Phase::FixedUpdate:
                if (b.onEnabled_ && b.started_) Guarded("FixedUpdate", [&b] { b.FixedUpdate(); });
                break;
            case Phase::Update:
                if (b.onEnabled_ && b.started_) Guarded("Update", [&b] { b.Update(); });
                break;
            case Phase::LateUpdate:
                if (b.onEnabled_ && b.started_) Guarded("LateUpdate", [&b] { b.LateUpdate(); });
                break;
            case Phase::Pause:
            case Phase::Focus:
            case Phase::Quit: {
                // These events reach disabled behaviours too, as long as the object is active.
                const SceneObject* obj = b.ownerObject();
                if (obj == nullptr || !obj->activeInHierarchy()) break;
                if (phase == Phase::Pause)
                    Guarded("OnApplicationPause", [&b, flag] { b.OnApplicationPause(flag); });
                else if (phase == Phase::Focus)
                    Guarded("OnApplicationFocus", [&b, flag] { b.OnApplicationFocus(flag); });
                else
                    Guarded("OnApplicationQuit", [&b] { b.OnApplicationQuit(); });
                break;
            }
        }
    }
    --live.phaseDepth;
}

}  // namespace engine

