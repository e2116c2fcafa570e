/*
 * Runs the engine frame by frame: each frame measures elapsed time, drains queued main-thread
 * work, takes behaviours through their phases and then processes pending destroys. Run, RunFor and
 * RunUntilQuit share Loop, which paces frames by sleeping, or by advancing the clock when it is
 * manual. A quit request is only a flag until the end of a frame, where it is broadcast once and
 * so ends the loop.
 */
#include "platform/engine/scene/FrameLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/core/Time.h"

namespace engine {
namespace {

std::atomic<bool> gQuitRequested{false};
void (*gPhysicsStep)() = nullptr;  // main thread

}  // namespace

FrameLoop& FrameLoop::Instance() {
    static FrameLoop* loop = new FrameLoop;
    return *loop;
}

// Starting from the current reading keeps the time before the loop existed out of the first delta.
FrameLoop::FrameLoop() : lastRealtime_(Clock::Instance().RealtimeSinceStartup()) {}

double FrameLoop::MeasureDelta() {
    const double now = Clock::Instance().RealtimeSinceStartup();
    const double delta = std::max(now - lastRealtime_, 0.0);
    lastRealtime_ = now;
    return delta;
}

// Whole steps are run and the remainder carries over: with a step of 0.02 and game time 0.05,
// steps run at 0.02 and 0.04, and 0.01 waits for the next frame. The 1e-9 absorbs rounding from
// repeated addition, which could otherwise delay a due step by a frame.
void FrameLoop::FixedSteps() {
    const double step = Time::fixedDeltaTime();
    const double now = Time::time();
    // Game time is capped per frame (maximumDeltaTime), which caps the steps a long frame can owe.
    while (fixedClock_ + step <= now + 1e-9) {
        fixedClock_ += step;
        Time::SetFixedStep(true, fixedClock_);
        Behaviour::RunPhase(Behaviour::Phase::FixedUpdate);
    }
    Time::SetFixedStep(false, fixedClock_);
}

void FrameLoop::RunFrame() {
    MarkMainThread();
    Time::BeginFrame(MeasureDelta());
    MainThreadQueue::Instance().Drain();
    Behaviour::RunPhase(Behaviour::Phase::Start);
    FixedSteps();
    // Once per frame after the fixed steps, however many of them ran.
    if (gPhysicsStep != nullptr) gPhysicsStep();
    Behaviour::RunPhase(Behaviour::Phase::Update);
    RoutineScheduler::ResumeDue();
    Behaviour::RunPhase(Behaviour::Phase::LateUpdate);
    Object::ProcessPendingDestroys();
    if (gQuitRequested.load() && !quitBroadcast_) {
        // Set before the phase so that a handler calling CancelQuit clears it; set afterwards it
        // would stay true, and a later request would get no broadcast.
        quitBroadcast_ = true;
        Behaviour::RunPhase(Behaviour::Phase::Quit);
    }
}

bool FrameLoop::RunFrame(double seconds) {
    if (!Clock::Instance().IsManual()) {
        Console::LogError("RunFrame(seconds) needs the manual clock");
        return false;
    }
    // Written as a negated comparison so that NaN is refused as well.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        Console::LogError("RunFrame: a frame cannot last " + std::to_string(seconds) + " s");
        return false;
    }
    // RunFrame picks this advance up as its measured delta, so the clock has to move first.
    Clock::Instance().Advance(seconds);
    RunFrame();
    return true;
}

bool FrameLoop::EndedByQuit() { return gQuitRequested.load() && quitBroadcast_; }

// Negative seconds mean no time limit. Returns the number of frames run, which is 0 if a quit was
// already broadcast and not cancelled.
int FrameLoop::Loop(int64_t maxFrames, double seconds) {
    Clock& clock = Clock::Instance();
    using Steady = std::chrono::steady_clock;
    const double end = clock.RealtimeSinceStartup() + seconds;
    Steady::time_point next = Steady::now();
    int ran = 0;
    while (ran < maxFrames && !EndedByQuit()) {
        const double interval = 1.0 / effectiveFrameRate();
        if (clock.IsManual()) {
            // Non-real time: every frame lasts exactly one interval.
            if (seconds >= 0 && clock.RealtimeSinceStartup() + interval > end + 1e-9) break;
            // A frame that would pass the end is not run: at 10 frames per second, 0.25 s gives
            // two frames.
            clock.Advance(interval);
        } else {
            // Checked before the sleep, so the last frame may start slightly after the end.
            if (seconds >= 0 && clock.RealtimeSinceStartup() >= end) break;
            std::this_thread::sleep_until(next);
            // After a stall, start afresh instead of rushing frames to catch up.
            next = std::max(next + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(interval)),
                            Steady::now());
        }
        RunFrame();
        ++ran;
    }
    return ran;
}

int FrameLoop::Run(int frames) { return frames > 0 ? Loop(frames, -1) : 0; }

int FrameLoop::RunFor(double seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        Console::LogError("RunFor: cannot run for " + std::to_string(seconds) + " s");
        return 0;
    }
    return Loop(INT64_MAX, seconds);
}

int FrameLoop::RunUntilQuit() { return Loop(INT64_MAX, -1); }

void FrameLoop::SetPhysicsStep(void (*step)()) { gPhysicsStep = step; }

void FrameLoop::RequestQuit() { gQuitRequested.store(true); }

bool FrameLoop::IsQuitRequested() { return gQuitRequested.load(); }

// Clears both flags, so the loop can run again and the next request is broadcast anew.
void FrameLoop::CancelQuit() {
    gQuitRequested.store(false);
    quitBroadcast_ = false;
}

void FrameLoop::SetPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    Behaviour::RunPhase(Behaviour::Phase::Pause, paused);
}

void FrameLoop::SetFocus(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    Behaviour::RunPhase(Behaviour::Phase::Focus, focused);
}

}  // namespace engine
