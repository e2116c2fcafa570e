#pragma once
// TraverseThrad: one worker of the background traversals, a thread with its own queue.
//
// Workers outlive traversals: the process keeps up to TraverseInThread's MAX_THREAD of them
// (TraverseInThread.cpp) and each traversal deals its elements to the first n. What a worker is
// given is a share: the elements of one traversal dealt to it, in the order dealt, with the
// traversal's action and a call made once every element of the share has been processed.
// Elements are type-erased pointers into the traversal's collection, which outlives the share.
//
// A share leaves the queue only after its last action has run, so an empty queue (finish) means
// everything given to this worker is done. The queue is touched by the dealing thread (append,
// emptiness) and the worker (read, removal), always under _lockObj; the worker sleeps on
// _haveData until a share or Dispose arrives and never polls.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TraverseThrad {
public:
    using Action = std::function<void(const void* element)>;
    struct Share {
        const Action* action = nullptr;  // owned by the traversal, alive until onDone has run
        std::vector<const void*> elements;
        std::function<void()> onDone;  // runs on the worker after the share's last element
    };

    // Starts the worker thread; throws std::system_error when no thread can be started.
    TraverseThrad();
    // Disposes and joins.
    ~TraverseThrad();
    TraverseThrad(const TraverseThrad&) = delete;
    TraverseThrad& operator=(const TraverseThrad&) = delete;

    // Queues a share. A throwing action is logged and its element counts as done.
    void DoAction(Share share);
    // The worker ends once its queue is empty.
    void Dispose();
    // Waits for the worker thread to end (after Dispose).
    void Join();
    // The queue is empty.
    bool finish();

private:
    void Run();

    bool _runing = true;  // under _lockObj
    std::deque<Share> _tempObjs;
    std::mutex _lockObj;
    std::condition_variable _haveData;
    std::thread _thread;  // last: starts once everything above exists
};
