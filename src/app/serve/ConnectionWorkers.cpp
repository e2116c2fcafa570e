#include "app/serve/ConnectionWorkers.h"

#include <algorithm>

namespace serve {

ConnectionWorkers::ConnectionWorkers(size_t maxWorkers) : _maxWorkers(std::max<size_t>(1, maxWorkers)) {}

ConnectionWorkers::~ConnectionWorkers() { shutdown(); }

void ConnectionWorkers::enqueue(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_stopping) return;
    _tasks.push_back(std::move(task));
    // More tasks waiting than idle workers to take them: one more worker, while the cap allows.
    if (_tasks.size() > _idle && _workers.size() < _maxWorkers) {
        _workers.emplace_back([this] { Work(); });
    } else {
        _wake.notify_one();
    }
}

void ConnectionWorkers::shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _stopping = true;
        workers.swap(_workers);
    }
    _wake.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void ConnectionWorkers::Work() {
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        ++_idle;
        _wake.wait(guard, [this] { return !_tasks.empty() || _stopping; });
        --_idle;
        if (_tasks.empty()) return;  // stopping, and nothing left to run
        // Newest first: tasks queue only when every worker is taken, and then the connections that
        // came last are the likeliest to have a client still waiting on them, not idle ones.
        std::function<void()> task = std::move(_tasks.back());
        _tasks.pop_back();
        guard.unlock();
        task();
        guard.lock();
    }
}

}  // namespace serve
