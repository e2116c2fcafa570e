#pragma once
// Routines: C++20 coroutines that a behaviour runs across frames.
//
//   Routine Blink(Light& l) {
//       for (;;) { l.Toggle(); co_await WaitForSeconds{0.5}; }
//   }
//   handle = behaviour.StartRoutine(Blink(light));
//
// A routine can wait for the next frame (NextFrame), for seconds of game time (WaitForSeconds),
// for an asynchronous operation to finish (co_await a std::shared_ptr to an AsyncOperation), for
// a nested routine (co_await SomeRoutine(): it starts at once and the caller goes on when it
// ends) or for a routine already started elsewhere (co_await its RoutineHandle).
//
// Starting runs the routine at once up to its first wait. Waiting routines resume once per frame
// at one fixed point: after Update, before LateUpdate. Waits always last to a later frame, except
// that an operation or routine that has already finished is not waited for.
//
// A started routine belongs to its behaviour: it stops, and its coroutine frames (nested ones
// included) are destroyed, on StopRoutine/StopAllRoutines, when the behaviour is destroyed and
// when its scene object becomes inactive. A routine that stops itself is torn down as soon as it
// suspends. An exception escaping a routine is logged and ends that routine. Main thread only.
#include <coroutine>
#include <memory>

namespace engine {

class AsyncOperation;
class Behaviour;
struct RoutineState;

struct NextFrame;
struct WaitForSeconds;
struct AsyncOperationAwaiter;
struct RoutineHandleAwaiter;
class RoutineHandle;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) const noexcept;
        void await_resume() const noexcept {}
    };

    struct NestedAwaiter {
        Routine* inner;
        bool await_ready() const noexcept { return !inner->handle_ || inner->handle_.done(); }
        std::coroutine_handle<> await_suspend(Handle outer) const noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        std::coroutine_handle<> continuation;  // the frame awaiting this one when nested
        RoutineState* state = nullptr;         // the started routine this frame runs in
        bool failed = false;

        Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() noexcept;

        // Only the engine's waits can be awaited: anything else would suspend the routine
        // where the scheduler cannot see it.
        const NextFrame& await_transform(const NextFrame& wait) const noexcept { return wait; }
        const WaitForSeconds& await_transform(const WaitForSeconds& wait) const noexcept { return wait; }
        AsyncOperationAwaiter await_transform(std::shared_ptr<AsyncOperation> op) const noexcept;
        RoutineHandleAwaiter await_transform(RoutineHandle other) const noexcept;
        NestedAwaiter await_transform(Routine& nested) const noexcept { return {&nested}; }
        NestedAwaiter await_transform(Routine&& nested) const noexcept { return {&nested}; }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool valid() const { return static_cast<bool>(handle_); }

private:
    friend class RoutineScheduler;
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

// A weak reference to a started routine.
class RoutineHandle {
public:
    RoutineHandle() = default;
    // False once the routine has ended or was stopped (and for a handle of a routine never started).
    bool IsRunning() const;

private:
    friend class RoutineScheduler;
    explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
    std::weak_ptr<RoutineState> state_;
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Seconds of game time (scaled by the time scale); at least until the next frame.
struct WaitForSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

struct AsyncOperationAwaiter {
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

struct RoutineHandleAwaiter {
    RoutineHandle other;
    bool await_ready() const noexcept { return !other.IsRunning(); }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

inline AsyncOperationAwaiter Routine::promise_type::await_transform(std::shared_ptr<AsyncOperation> op) const noexcept {
    return {std::move(op)};
}
inline RoutineHandleAwaiter Routine::promise_type::await_transform(RoutineHandle other) const noexcept {
    return {std::move(other)};
}

// The engine's list of started routines.
class RoutineScheduler {
public:
    // Behaviour::StartRoutine does the checks; this starts unconditionally.
    static RoutineHandle Start(Behaviour* owner, Routine routine);
    // Stops the routine if `owner` started it.
    static void Stop(const Behaviour* owner, const RoutineHandle& handle);
    static void StopAll(const Behaviour* owner);
    // The frame's routine step: resumes every routine whose wait is over.
    static void ResumeDue();
    static int RunningCount();

private:
    static void Resume(const std::shared_ptr<RoutineState>& s);
    static void Retire(const std::shared_ptr<RoutineState>& s);
};

}  // namespace engine
