#pragma once
// Work handed to the main thread. Any thread may Post; the frame loop calls Drain once per frame
// on the main thread, which runs everything posted before the call, in posting order. Work
// posted while draining runs at the next Drain.
#include <cstddef>
#include <functional>

namespace engine {

class MainThreadQueue {
public:
    static MainThreadQueue& Instance();

    void Post(std::function<void()> work);
    // Runs the queued work; returns how many items ran. Main thread only.
    size_t Drain();
    size_t Pending() const;

private:
    MainThreadQueue();
    struct State;
    State* state_;
};

// The thread that first called MarkMainThread (the frame loop does so when it starts).
void MarkMainThread();
bool IsMainThread();

}  // namespace engine
