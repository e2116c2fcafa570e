#pragma once
// ConnectionWorkers: the content server's task queue. The HTTP library hands it one task per
// accepted connection, and a task holds its worker for as long as the connection lives (requests,
// keep-alive waits, stalled transfers). A fixed pool lets a few idle connections queue every new
// client behind them; this one starts another worker whenever a task would wait, up to a cap, and
// keeps the workers it started until shutdown. Past the cap, the newest waiting task runs first, so
// a flood of idle connections holds back the clients that come after it by one keep-alive wait at
// most, not by the whole flood.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace serve {

class ConnectionWorkers : public httplib::TaskQueue {
public:
    explicit ConnectionWorkers(size_t maxWorkers);
    ~ConnectionWorkers() override;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then joins every worker.
    void shutdown() override;

private:
    void Work();

    const size_t _maxWorkers;
    std::mutex _lock;  // everything below
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    std::vector<std::thread> _workers;
    size_t _idle = 0;
    bool _stopping = false;
};

}  // namespace serve
