#pragma once
// The frame loop: one frame is
//   1. the main-thread queue (work posted from other threads, messages to objects);
//   2. Start of behaviours that are enabled and not yet started;
//   3. as many FixedUpdate steps as game time has moved on (none, one or several), then the
//      physics step (trigger contacts), when the physics room has set one;
//   4. Update; 5. routines whose wait is over; 6. LateUpdate;
//   7. destruction of the objects Destroy() was called for;
//   8. after a quit request: OnApplicationQuit to every behaviour, once.
//
// Frame time comes from the engine clock. With a real clock Run() sleeps to hold the target frame
// rate; with a manual clock (tests, non-real-time runs) it never sleeps and instead moves the clock
// on by one frame interval per frame, so that timed runs end. RunFrame(seconds) moves a manual
// clock by that much and runs one frame. Main thread only, except RequestQuit.
#include <cstdint>

namespace engine {

class FrameLoop {
public:
    static FrameLoop& Instance();

    // The platform default frame rate of this headless engine.
    static constexpr int kDefaultFrameRate = 30;
    // Frames per second; -1 (and any value below 1) means the platform default.
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    int targetFrameRate() const { return targetFrameRate_; }
    int effectiveFrameRate() const { return targetFrameRate_ >= 1 ? targetFrameRate_ : kDefaultFrameRate; }

    void RunFrame();
    // Manual clock only (false, logged, otherwise): advance it by `seconds`, then run a frame.
    bool RunFrame(double seconds);

    // Each returns the number of frames run and stops early after a quit request.
    int Run(int frames);
    int RunFor(double seconds);
    int RunUntilQuit();

    // From any thread: ends the running loop after the current frame.
    static void RequestQuit();
    static bool IsQuitRequested();
    // True once OnApplicationQuit went out.
    bool hasQuit() const { return quitBroadcast_; }
    // Forgets a quit request (and that quitting was announced), for a host that keeps running.
    void CancelQuit();

    // The physics room hands its per-frame step over here (the scene room cannot include it).
    // Null removes it.
    static void SetPhysicsStep(void (*step)());

    // Broadcast OnApplicationPause / OnApplicationFocus when the state changes.
    void SetPaused(bool paused);
    bool isPaused() const { return paused_; }
    void SetFocus(bool focused);
    bool isFocused() const { return focused_; }

private:
    FrameLoop();
    // Seconds of real time since the previous frame.
    double MeasureDelta();
    void FixedSteps();
    bool EndedByQuit();
    // Frames until maxFrames, `seconds` of clock time (when not negative) or a quit.
    int Loop(int64_t maxFrames, double seconds);

    int targetFrameRate_ = -1;
    double lastRealtime_ = 0;
    double fixedClock_ = 0;  // game time up to which fixed steps have run
    bool paused_ = false;
    bool focused_ = true;
    bool quitBroadcast_ = false;
};

}  // namespace engine
