#include "platform/engine/scene/Behaviour.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/core/Console.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

// The phases of the frame walk, as bits of a slot's `due`.
constexpr uint8_t kDueStart = 1;
constexpr uint8_t kDueFixedUpdate = 2;
constexpr uint8_t kDueUpdate = 4;
constexpr uint8_t kDueLateUpdate = 8;
constexpr int kDuePhases = 4;

struct Slot {
    Behaviour* behaviour = nullptr;
    std::weak_ptr<Object> self;  // expired while the last owner is letting go of it
};

// A behaviour whose phase callback is under way; nested ones link through the C++ stack.
struct Running {
    const Behaviour* behaviour;
    const Running* outer;
};

// Woken behaviours in wake order. Slots of behaviours that went are nulled during a phase and
// squeezed out between phases, so a phase can walk by index while callbacks add and remove.
//
// Every step of every frame walks the list, so beside the slots it keeps what a walk needs to
// pass a behaviour by without touching it: the phases each one is due for (kept up to date by
// the behaviour) and how many are due for each phase. A walk holds no reference to what it
// calls: an object lets go of its behaviours only when it destroys them, and a behaviour
// destroyed inside its own callback is parked here until that callback has returned into it.
struct LiveList {
    std::vector<Slot> slots;
    std::vector<uint8_t> due;       // beside slots; 0 for an empty one
    int dueCount[kDuePhases] = {};  // by phase bit
    const Running* running = nullptr;
    std::vector<std::shared_ptr<Object>> parked;
    int phaseDepth = 0;
    bool holes = false;
};

LiveList& Live() {
    static LiveList* list = new LiveList;
    return *list;
}

void SetDue(LiveList& live, size_t i, uint8_t due) {
    const uint8_t was = live.due[i];
    for (int k = 0; k < kDuePhases; ++k) live.dueCount[k] += ((due >> k) & 1) - ((was >> k) & 1);
    live.due[i] = due;
}

bool IsRunning(const LiveList& live, const Behaviour* b) {
    for (const Running* r = live.running; r != nullptr; r = r->outer)
        if (r->behaviour == b) return true;
    return false;
}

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

// One phase callback of `b`. Afterwards `b` may be gone (it was destroyed inside and nothing
// else held it), so nothing here touches it then.
template <class Fn>
void RunCallback(LiveList& live, const Behaviour& b, const char* what, Fn&& fn) {
    const Running me{&b, live.running};
    live.running = &me;
    Guarded(what, std::forward<Fn>(fn));
    live.running = me.outer;
    if (live.parked.empty() || IsRunning(live, &b)) return;
    const auto it = std::find_if(live.parked.begin(), live.parked.end(),
                                 [&b](const std::shared_ptr<Object>& p) { return p.get() == &b; });
    if (it == live.parked.end()) return;
    const std::shared_ptr<Object> last = std::move(*it);
    live.parked.erase(it);
}

// Calls `call` on every behaviour due for the phase `bit`, in slot order; slots added meanwhile
// wait for the next walk. With nobody due, no callback runs that could make anybody due.
template <class Call>
void Walk(LiveList& live, uint8_t bit, const char* what, Call call) {
    if (live.dueCount[std::countr_zero(bit)] == 0) return;
    const size_t n = live.slots.size();
    for (size_t i = 0; i < n; ++i) {
        if ((live.due[i] & bit) == 0) continue;
        const Slot& slot = live.slots[i];
        Behaviour* b = slot.behaviour;
        if (slot.self.expired() || b->IsDestroyed()) continue;
        RunCallback(live, *b, what, [b, &call] { call(*b); });
    }
}

}  // namespace

Behaviour::Behaviour() = default;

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

void Behaviour::SetFrameCallbacks(unsigned callbacks) {
    frameCallbacks_ = callbacks & kEveryFrameCallback;
    PublishDue();
}

void Behaviour::Refresh() {
    if (IsDestroyed()) return;
    const auto objectActive = [this] {
        const SceneObject* obj = ownerObject();
        return obj != nullptr && obj->activeInHierarchy() && !obj->tearingDown_ && !IsDestroying();
    };
    bool active = objectActive();
    if (active && !awoken_) {
        awoken_ = true;
        LiveList& live = Live();
        liveIndex_ = static_cast<int>(live.slots.size());
        live.slots.push_back(Slot{this, weak_from_this()});
        live.due.push_back(0);
        Guarded("Awake", [this] { Awake(); });
        active = objectActive();  // Awake may have changed anything
    }
    if (!active && routineCount_ > 0) RoutineScheduler::StopAll(this);
    const bool want = active && enabled_;
    if (want && !onEnabled_) {
        onEnabled_ = true;
        PublishDue();
        Guarded("OnEnable", [this] { OnEnable(); });
    } else if (!want && onEnabled_) {
        onEnabled_ = false;
        PublishDue();
        Guarded("OnDisable", [this] { OnDisable(); });
    }
}

void Behaviour::PublishDue() const {
    if (liveIndex_ < 0) return;
    uint8_t due = 0;
    if (onEnabled_ && !started_) {
        due = kDueStart;
    } else if (onEnabled_) {
        if (frameCallbacks_ & kFixedUpdate) due |= kDueFixedUpdate;
        if (frameCallbacks_ & kUpdate) due |= kDueUpdate;
        if (frameCallbacks_ & kLateUpdate) due |= kDueLateUpdate;
    }
    SetDue(Live(), static_cast<size_t>(liveIndex_), due);
}

void Behaviour::OnDestroyObject() {
    Refresh();  // IsDestroying() holds now: OnDisable if it was enabled
    if (awoken_) Guarded("OnDestroy", [this] { OnDestroy(); });
    if (routineCount_ > 0) RoutineScheduler::StopAll(this);
    Unregister();
    Component::OnDestroyObject();
}

void Behaviour::Unregister() {
    if (liveIndex_ < 0) return;
    LiveList& live = Live();
    live.slots[static_cast<size_t>(liveIndex_)] = Slot{};
    SetDue(live, static_cast<size_t>(liveIndex_), 0);
    live.holes = true;
    liveIndex_ = -1;
    // Whoever destroys it holds it only until the destruction is done, but a callback of its own
    // still has to return into it.
    if (IsRunning(live, this)) {
        if (std::shared_ptr<Object> self = weak_from_this().lock()) live.parked.push_back(std::move(self));
    }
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
    if (live.phaseDepth == 0 && live.holes) {
        size_t kept = 0;
        for (size_t i = 0; i < live.slots.size(); ++i) {
            Behaviour* b = live.slots[i].behaviour;
            if (b == nullptr) continue;
            b->liveIndex_ = static_cast<int>(kept);
            if (kept != i) {
                live.slots[kept] = std::move(live.slots[i]);
                live.due[kept] = live.due[i];
            }
            ++kept;
        }
        live.slots.resize(kept);
        live.due.resize(kept);
        live.holes = false;
    }
    ++live.phaseDepth;
    switch (phase) {
        case Phase::Start:
            Walk(live, kDueStart, "Start", [](Behaviour& b) {
                b.started_ = true;
                b.PublishDue();
                b.Start();
            });
            break;
        case Phase::FixedUpdate:
            Walk(live, kDueFixedUpdate, "FixedUpdate", [](Behaviour& b) { b.FixedUpdate(); });
            break;
        case Phase::Update:
            Walk(live, kDueUpdate, "Update", [](Behaviour& b) { b.Update(); });
            break;
        case Phase::LateUpdate:
            Walk(live, kDueLateUpdate, "LateUpdate", [](Behaviour& b) { b.LateUpdate(); });
            break;
        case Phase::Pause:
        case Phase::Focus:
        case Phase::Quit: {
            const size_t n = live.slots.size();
            for (size_t i = 0; i < n; ++i) {
                const Slot& slot = live.slots[i];
                Behaviour* b = slot.behaviour;
                if (b == nullptr || slot.self.expired() || b->IsDestroyed()) continue;
                const SceneObject* obj = b->ownerObject();
                if (obj == nullptr || !obj->activeInHierarchy()) continue;
                if (phase == Phase::Pause)
                    RunCallback(live, *b, "OnApplicationPause", [b, flag] { b->OnApplicationPause(flag); });
                else if (phase == Phase::Focus)
                    RunCallback(live, *b, "OnApplicationFocus", [b, flag] { b->OnApplicationFocus(flag); });
                else
                    RunCallback(live, *b, "OnApplicationQuit", [b] { b->OnApplicationQuit(); });
            }
            break;
        }
    }
    --live.phaseDepth;
}

}  // namespace engine
