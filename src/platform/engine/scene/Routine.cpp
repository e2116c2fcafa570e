#include "platform/engine/scene/Routine.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/Time.h"

namespace engine {

// One started routine. `current` is the innermost frame, the one to resume; the root frame owns
// the nested ones through the Routine objects held in its awaits, so destroying the root
// destroys them all.
struct RoutineState {
    enum class Wait { None, Frame, Seconds, Operation, Other };

    Behaviour* owner = nullptr;  // null once stopped or finished
    Routine::Handle root;
    std::coroutine_handle<> current;
    Wait wait = Wait::None;
    int64_t resumeFrame = 0;
    double resumeTime = 0;
    std::shared_ptr<AsyncOperation> op;
    RoutineHandle other;
    bool running = false;
    bool finished = false;
    bool stopped = false;

    RoutineState() = default;
    RoutineState(const RoutineState&) = delete;
    RoutineState& operator=(const RoutineState&) = delete;
    ~RoutineState() {
        if (root) root.destroy();
    }
};

namespace {

struct SchedulerState {
    // Start order; slots of routines that ended are nulled and squeezed out after the routine step.
    std::vector<std::shared_ptr<RoutineState>> routines;
};

SchedulerState& Sched() {
    static SchedulerState* s = new SchedulerState;
    return *s;
}

bool Due(const RoutineState& s) {
    switch (s.wait) {
        case RoutineState::Wait::None:
            return true;
        case RoutineState::Wait::Frame:
            return Time::frameCount() >= s.resumeFrame;
        case RoutineState::Wait::Seconds:
            return Time::frameCount() >= s.resumeFrame && Time::time() >= s.resumeTime;
        case RoutineState::Wait::Operation:
            return !s.op || s.op->isDone();
        case RoutineState::Wait::Other:
            return !s.other.IsRunning();
    }
    return true;
}

RoutineState& StateOf(Routine::Handle h) { return *h.promise().state; }

}  // namespace

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) const noexcept {
    promise_type& p = h.promise();
    if (p.continuation && !p.failed) {
        p.state->current = p.continuation;
        return p.continuation;
    }
    if (p.state != nullptr) p.state->finished = true;
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        Console::LogException(std::string("routine: ") + e.what());
    } catch (...) {
        Console::LogException("routine: unknown exception");
    }
    failed = true;
    if (state != nullptr) state->finished = true;
}

std::coroutine_handle<> Routine::NestedAwaiter::await_suspend(Handle outer) const noexcept {
    promise_type& inner_p = inner->handle_.promise();
    inner_p.continuation = outer;
    inner_p.state = outer.promise().state;
    inner_p.state->current = inner->handle_;
    return inner->handle_;
}

bool RoutineHandle::IsRunning() const {
    const std::shared_ptr<RoutineState> s = state_.lock();
    return s && !s->stopped && !s->finished;
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
    RoutineState& s = StateOf(h);
    s.current = h;
    s.wait = RoutineState::Wait::Frame;
    s.resumeFrame = Time::frameCount() + 1;
}

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
    RoutineState& s = StateOf(h);
    s.current = h;
    s.wait = RoutineState::Wait::Seconds;
    s.resumeFrame = Time::frameCount() + 1;
    s.resumeTime = Time::time() + seconds;
}

bool AsyncOperationAwaiter::await_ready() const noexcept { return !op || op->isDone(); }

void AsyncOperationAwaiter::await_suspend(Routine::Handle h) const noexcept {
    RoutineState& s = StateOf(h);
    s.current = h;
    s.wait = RoutineState::Wait::Operation;
    s.op = op;
}

void RoutineHandleAwaiter::await_suspend(Routine::Handle h) const noexcept {
    RoutineState& s = StateOf(h);
    s.current = h;
    s.wait = RoutineState::Wait::Other;
    s.other = other;
}

// Detaches the routine from its owner; frames are destroyed now unless it is running, in which
// case Resume does it when the routine suspends.
void RoutineScheduler::Retire(const std::shared_ptr<RoutineState>& s) {
    if (s->owner != nullptr) {
        --s->owner->routineCount_;
        s->owner = nullptr;
    }
    s->stopped = true;
    if (s->running) return;
    for (auto& slot : Sched().routines)
        if (slot == s) {
            slot = nullptr;
            break;
        }
    // Destroying the frames runs destructors of the routine's locals, which may call back in here.
    Routine::Handle root = s->root;
    s->root = nullptr;
    s->op.reset();
    if (root) root.destroy();
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
    s->wait = RoutineState::Wait::None;
    s->running = true;
    s->current.resume();
    s->running = false;
    if (s->finished || s->stopped) Retire(s);
}

RoutineHandle RoutineScheduler::Start(Behaviour* owner, Routine routine) {
    auto s = std::make_shared<RoutineState>();
    s->owner = owner;
    s->root = routine.handle_;
    routine.handle_ = nullptr;
    s->root.promise().state = s.get();
    s->current = s->root;
    Sched().routines.push_back(s);
    ++owner->routineCount_;
    RoutineHandle handle{s};
    Resume(s);  // up to the first wait, as if called directly
    return handle;
}

void RoutineScheduler::Stop(const Behaviour* owner, const RoutineHandle& handle) {
    const std::shared_ptr<RoutineState> s = handle.state_.lock();
    if (!s || s->owner != owner || owner == nullptr) return;
    Retire(s);
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
    if (owner == nullptr) return;
    // A copy: retiring destroys frames, whose destructors may start or stop routines.
    const std::vector<std::shared_ptr<RoutineState>> snapshot = Sched().routines;
    for (const std::shared_ptr<RoutineState>& s : snapshot)
        if (s && s->owner == owner) Retire(s);
}

void RoutineScheduler::ResumeDue() {
    std::vector<std::shared_ptr<RoutineState>>& list = Sched().routines;
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        const std::shared_ptr<RoutineState> s = list[i];  // a copy: the slot may be nulled meanwhile
        if (!s || s->stopped || s->finished || s->running || !Due(*s)) continue;
        Resume(s);
    }
    std::erase(list, nullptr);
}

int RoutineScheduler::RunningCount() {
    int n = 0;
    for (const auto& s : Sched().routines)
        if (s && !s->stopped && !s->finished) ++n;
    return n;
}

}  // namespace engine
