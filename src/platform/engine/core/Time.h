#pragma once
// Frame time as the frame loop measures it. Written by the frame loop on the main thread at the
// start of each frame; readable from any thread (each value on its own is consistent).
//
// time           game seconds: the sum of frame deltas, each capped at maximumDeltaTime and
//                scaled by timeScale;
// unscaledTime   the same without the scale; realtimeSinceStartup the clock, not the frames;
// deltaTime      the current frame's game delta, or fixedDeltaTime inside FixedUpdate.
#include <cstdint>

namespace engine {

class Time {
public:
    Time() = delete;

    static double time();
    static double unscaledTime();
    static double deltaTime();
    static double unscaledDeltaTime();
    static double fixedTime();
    static double fixedDeltaTime();
    // Must be positive; other values are refused (logged). Default 0.02.
    static bool SetFixedDeltaTime(double seconds);
    static double timeScale();
    // Must be 0 or more. 0 stops game time (and fixed steps).
    static bool SetTimeScale(double scale);
    // The longest game delta one frame may count (default 1/3 s); caps the fixed steps per frame.
    static double maximumDeltaTime();
    static bool SetMaximumDeltaTime(double seconds);
    // Frames begun so far; 0 before the first.
    static int64_t frameCount();
    static double realtimeSinceStartup();
    static bool inFixedTimeStep();

private:
    friend class FrameLoop;
    // One frame took `unscaledDelta` seconds of real time.
    static void BeginFrame(double unscaledDelta);
    static void SetFixedStep(bool inStep, double fixedTime);
};

}  // namespace engine
