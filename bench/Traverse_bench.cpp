// A background traversal of 100,000 elements with a trivial action, from its start until the
// completion arrives through the timer pass (pumped here), against a plain loop doing the same
// action: the ratio is the cost of coordination.
#include <atomic>
#include <cstdio>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "Bench.h"
#include "base/TimerManager.h"
#include "base/TraverseInThread.h"

ZORV_BENCH(traverse) {
    constexpr int kElements = 100'000;
    std::vector<int> elements(kElements);
    std::iota(elements.begin(), elements.end(), 0);
    std::vector<int> out(kElements);
    // Each element writes its own slot, so the workers share nothing.
    const std::function<void(const int&)> action = [&](const int& e) { out[static_cast<size_t>(e)] = e * 3 + 1; };

    const double traversal = bench::TimePerCall(
        [&] {
            std::atomic<bool> done{false};
            TraverseInThread<int>(elements, kElements, action, [&] { done.store(true); });
            while (!done.load()) {
                Base::TimerManager::Instance().Update();
                std::this_thread::yield();
            }
        },
        0.5, 3);
    const double plain = bench::TimePerCall([&] {
        for (const int& e : elements) action(e);
    });

    bench::Report("TraverseInThread 100k elements", traversal * 1e3, "plain loop", plain * 1e3, "ms",
                  bench::Kind::Cost);
    char text[96];
    std::snprintf(text, sizeof text, "coordination overhead %.2f ms per traversal (%u hardware threads)",
                  (traversal - plain) * 1e3, std::thread::hardware_concurrency());
    bench::Note("TraverseInThread 100k elements", text);
}
