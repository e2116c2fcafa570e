#pragma once
// TraverseThrad: one worker of a background traversal, a thread with its own queue.
//
// Elements are type-erased pointers into the traversal's collection, which outlives the worker.
// An element leaves the queue only after its action has run, so an empty queue (finish) means
// every element given to this worker is done. The queue is touched by the coordinating thread
// (append, emptiness) and the worker (count, read, removal), always under _lockObj.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TraverseThrad {
public:
    using Action = std::function<void(const void* element)>;

    // Starts the worker thread; throws std::system_error when no thread can be started.
    explicit TraverseThrad(Action onAction);
    // Disposes and joins.
    ~TraverseThrad();
    TraverseThrad(const TraverseThrad&) = delete;
    TraverseThrad& operator=(const TraverseThrad&) = delete;

    // Queues an element; a null element is logged and ignored.
    void DoAction(const void* obj);
    // The worker ends after its current pass.
    void Dispose();
    // Waits for the worker thread to end (after Dispose).
    void Join();
    // The queue is empty.
    bool finish();

private:
    // A manual-reset event: stays signalled until reset.
    class Event {
    public:
        void Set();
        void Reset();
        void Wait();

    private:
        std::mutex _lock;
        std::condition_variable _changed;
        bool _signalled = false;
    };

    void Run();

    std::atomic<bool> _runing{true};
    std::deque<const void*> _tempObjs;
    Action _onAction;
    Event _haveDataEvent;
    std::mutex _lockObj;
    std::thread _thread;  // last: starts once everything above exists
};
