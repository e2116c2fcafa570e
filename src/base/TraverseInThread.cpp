#include "base/TraverseInThread.h"

#include <algorithm>
#include <chrono>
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

void Traverse(const std::shared_ptr<Traversal>& traversal) {
    Traversal& t = *traversal;
    int n = std::min(t.maxThreads, t.count);
    if (n < 1 && t.elementCount > 0) {
        // No worker could receive the elements; process them rather than report them done unseen.
        Debugger::LogError("TraverseInThread: count " + std::to_string(t.count) + " for " +
                           std::to_string(t.elementCount) + " elements; using the element count");
        n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(t.maxThreads), t.elementCount));
    }

    std::vector<std::unique_ptr<TraverseThrad>> workers;
    workers.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        try {
            workers.push_back(std::make_unique<TraverseThrad>(t.onAction));
        } catch (...) {
            LogCurrentException("TraverseInThread: cannot start a worker");
            break;
        }
    }

    const auto runInline = [&](const void* element) {
        if (element == nullptr) {
            Debugger::LogError("TraverseDictionaryInThread.TraverseThrad.DoAction obj is null!");
            return;
        }
        try {
            if (t.onAction) t.onAction(element);
        } catch (...) {
            LogCurrentException("TraverseInThread");
        }
    };

    try {
        std::size_t i = 0;
        t.iterate([&](const void* element) {
            // Without any worker (threads exhausted) the coordinating thread does the work itself.
            if (workers.empty()) {
                runInline(element);
                return;
            }
            workers[i % workers.size()]->DoAction(element);
            ++i;
        });
    } catch (...) {
        LogCurrentException("TraverseInThread: walking the collection failed");
    }

    if (!workers.empty()) {
        for (;;) {
            const bool allDone =
                std::all_of(workers.begin(), workers.end(), [](const auto& worker) { return worker->finish(); });
            if (allDone) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& worker : workers) {
            try {
                worker->Dispose();
            } catch (...) {
                LogCurrentException("TraverseInThread: disposing a worker failed");
            }
        }
        for (auto& worker : workers) {
            try {
                worker->Join();
            } catch (...) {
                LogCurrentException("TraverseInThread: joining a worker failed");
            }
        }
        workers.clear();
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
