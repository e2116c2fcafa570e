#include "base/TraverseInThread.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/TimerManager.h"
#include "base/TraverseThrad.h"
#include "log/Debugger.h"

namespace {

// One traversal; shared by its creator, its coordinating thread and the completion timer.
struct Traversal {
    int maxThreads = 0;
    int count = 0;
    std::size_t elementCount = 0;
    TraverseInThreadCore::Iterate iterate;
    std::function<void(const void*)> onAction;
    std::function<void()> onfinish;

    // Written by the creator, moved out and joined by the completion on the main thread.
    std::mutex threadLock;
    std::thread coordinator;
};

void LogCurrentException(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        Debugger::LogError(std::string(what) + ": " + e.what());
    } catch (...) {
        Debugger::LogError(std::string(what) + ": unknown error");
    }
}

// Runs on the main thread inside the timer pass.
void Complete(const std::shared_ptr<Traversal>& traversal) {
    std::thread coordinator;
    {
        std::lock_guard<std::mutex> lock(traversal->threadLock);
        coordinator = std::move(traversal->coordinator);
    }
    // The coordinating thread posted this timer as its last act; the join returns at once.
    if (coordinator.joinable()) coordinator.join();
    if (traversal->onfinish) traversal->onfinish();
}

// The process's workers, started on first need and kept for later traversals. Worker i of a
// traversal is always the same thread, so a traversal of n elements below MAX_THREAD still runs on
// n distinct threads. Workers are never removed while the process runs.
class Workers {
public:
    static Workers& Instance() {
        static Workers workers;
        return workers;
    }
    // The first n workers, fewer when no more threads can be started (logged).
    std::vector<TraverseThrad*> First(int n) {
        std::lock_guard<std::mutex> guard(lock_);
        while (static_cast<int>(threads_.size()) < n) {
            try {
                threads_.push_back(std::make_unique<TraverseThrad>());
            } catch (...) {
                LogCurrentException("TraverseInThread: cannot start a worker");
                break;
            }
        }
        std::vector<TraverseThrad*> first;
        for (int i = 0; i < n && i < static_cast<int>(threads_.size()); ++i) first.push_back(threads_[static_cast<std::size_t>(i)].get());
        return first;
    }

private:
    Workers() = default;
    ~Workers() = default;  // each worker finishes its queue, then is joined
    std::mutex lock_;
    std::vector<std::unique_ptr<TraverseThrad>> threads_;
};

void Traverse(const std::shared_ptr<Traversal>& traversal) {
    Traversal& t = *traversal;
    int n = std::min(t.maxThreads, t.count);
    if (n < 1 && t.elementCount > 0) {
        // No worker could receive the elements; process them rather than report them done unseen.
        Debugger::LogError("TraverseInThread: count " + std::to_string(t.count) + " for " +
                           std::to_string(t.elementCount) + " elements; using the element count");
        n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(t.maxThreads), t.elementCount));
    }
    const std::vector<TraverseThrad*> workers = n > 0 ? Workers::Instance().First(n) : std::vector<TraverseThrad*>{};

    const auto runInline = [&](const void* element) {
        try {
            if (t.onAction) t.onAction(element);
        } catch (...) {
            LogCurrentException("TraverseInThread");
        }
    };

    // Element i goes to worker i mod n; each worker gets its whole share in one hand-over.
    std::vector<std::vector<const void*>> shares(workers.size());
    if (!workers.empty()) {
        for (auto& share : shares) share.reserve(t.elementCount / workers.size() + 1);
    }
    try {
        std::size_t i = 0;
        t.iterate([&](const void* element) {
            if (element == nullptr) {
                Debugger::LogError("TraverseDictionaryInThread.TraverseThrad.DoAction obj is null!");
                return;
            }
            // Without any worker (threads exhausted) the coordinating thread does the work itself.
            if (workers.empty()) {
                runInline(element);
                return;
            }
            shares[i % workers.size()].push_back(element);
            ++i;
        });
    } catch (...) {
        LogCurrentException("TraverseInThread: walking the collection failed");
    }

    // The last share to finish wakes this thread.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    std::size_t pending = 0;
    for (const auto& share : shares) pending += share.empty() ? 0 : 1;
    for (std::size_t w = 0; w < workers.size(); ++w) {
        if (shares[w].empty()) continue;
        workers[w]->DoAction({&t.onAction, std::move(shares[w]), [&] {
                                  std::lock_guard<std::mutex> guard(doneLock);
                                  if (--pending == 0) doneSignal.notify_one();
                              }});
    }
    {
        std::unique_lock<std::mutex> lock(doneLock);
        doneSignal.wait(lock, [&] { return pending == 0; });
    }

    Base::TimerManager::Instance().AddFarmeTimer(1, [traversal] { Complete(traversal); });
}

}  // namespace

void TraverseInThreadCore::Start(int maxThreads, int count, std::size_t elementCount, Iterate iterate,
                                 std::function<void(const void*)> onAction, std::function<void()> onfinish) {
    auto traversal = std::make_shared<Traversal>();
    traversal->maxThreads = maxThreads;
    traversal->count = count;
    traversal->elementCount = elementCount;
    traversal->iterate = std::move(iterate);
    traversal->onAction = std::move(onAction);
    traversal->onfinish = std::move(onfinish);

    std::unique_lock<std::mutex> lock(traversal->threadLock);
    try {
        traversal->coordinator = std::thread([traversal] { Traverse(traversal); });
    } catch (...) {
        LogCurrentException("TraverseInThread: cannot start the coordinating thread; traversing here");
        lock.unlock();
        Traverse(traversal);
    }
}
