#pragma once
// A component with an enabled flag and the engine's life cycle.
//
// Life cycle, as the frame loop drives it:
//   Awake       once, when the object is (or first becomes) active in the hierarchy, even if
//               this behaviour is disabled;
//   OnEnable    whenever it becomes enabled while its object is active in the hierarchy;
//   Start       once, in the start step of the first frame that begins with it enabled, so
//               always before its first FixedUpdate, Update and LateUpdate. Something added or
//               enabled during a frame starts at the next frame;
//   FixedUpdate each fixed step, Update each frame, LateUpdate after every Update;
//   OnDisable   when disabled or its object is deactivated, and before OnDestroy;
//   OnDestroy   when destroyed (end of the frame for Destroy), if Awake ran;
//   OnApplicationPause / OnApplicationFocus / OnApplicationQuit broadcast to behaviours that
//   have woken and whose object is active in the hierarchy.
// Exceptions escaping a callback are logged on the engine console and go no further.
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/Routine.h"

namespace engine {

class Behaviour : public Component {
public:
    ~Behaviour() override;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled and active in the hierarchy (OnEnable ran, OnDisable did not yet).
    bool isActiveAndEnabled() const { return onEnabled_; }

    // An empty handle (and a warning) when this behaviour is destroyed or its object inactive.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

protected:
    Behaviour();
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

    void OnDestroyObject() override;
    void OnActivityChanged() override;

    // The per-frame callbacks this behaviour has work in: all three unless it says otherwise. The
    // frame leaves a behaviour out of a step it has no work in, without calling it, so only a
    // class whose FixedUpdate, Update and LateUpdate are final may narrow this.
    enum FrameCallback : unsigned { kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4, kEveryFrameCallback = 7 };
    void SetFrameCallbacks(unsigned callbacks);

private:
    friend class FrameLoop;
    friend class RoutineScheduler;
    friend class SceneObject;
    enum class Phase { Start, FixedUpdate, Update, LateUpdate, Pause, Focus, Quit };
    // Calls the phase's callback on every behaviour it is due for, in wake order. Behaviours
    // woken during the phase wait for the next one.
    static void RunPhase(Phase phase, bool flag = false);

    // Brings Awake/OnEnable/OnDisable up to date with the object's activity and the enabled flag.
    void Refresh();
    void Unregister();
    // Writes the phases this behaviour is due for into its slot, where the frame reads them.
    void PublishDue() const;

    int liveIndex_ = -1;  // slot in the list of woken behaviours
    int routineCount_ = 0;
    unsigned frameCallbacks_ = kEveryFrameCallback;
    bool enabled_ = true;
    bool awoken_ = false;
    bool onEnabled_ = false;
    bool started_ = false;
};

}  // namespace engine
