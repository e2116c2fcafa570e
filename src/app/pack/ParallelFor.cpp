/*
 * Threads draw ascending indexes from one atomic counter until it reaches the count or a failure
 * is flagged; the caller then joins the workers and rethrows the kept exception.
 */
#include "app/pack/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

unsigned PackThreadCount() {
    constexpr unsigned kMaxThreads = 8;
    // hardware_concurrency may return 0 when the number is unknown; the lower bound turns that
    // into 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

void ParallelFor(size_t count, const std::function<void(size_t index)>& work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    size_t failedAt = count;
    std::exception_ptr failure;
    const auto run = [&] {
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(failureLock);
                // Indexes are taken in ascending order and a taken one always runs, so no lower
                // failure is missed.
                if (i < failedAt) {
                    failedAt = i;
                    failure = std::current_exception();
                }
                failed.store(true);
            }
        }
    };
    // A count of 3 starts at most two workers beside the caller; 0 starts none.
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(PackThreadCount(), std::max<size_t>(count, 1)));
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(run);
    run();
    for (auto& w : workers) w.join();
    if (failure) std::rethrow_exception(failure);
}
