// Background traversal: which worker thread got which element, and when the completion arrives
// on this test's thread (the "main" thread pumping the process-wide timer manager).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/TimerManager.h"
#include "base/TraverseInThread.h"
#include "platform/engine/core/Console.h"
#include "support/LogCapture.h"

namespace {

class TraverseInThreadTest : public ::testing::Test {
protected:
    // Reading does not use the messages up: a test can ask twice, as the one with the stated count
    // of 0 does.
    std::vector<std::string> Errors() { return errors_.Texts(testsupport::LogCapture::kError); }

    // Pumps timer passes until the completion ran (bounded); returns the passes that ran until then.
    int PumpUntilFinished(const std::atomic<int>& finished) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int passes = 0;
        while (finished.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            Base::TimerManager::Instance().Update();
            ++passes;
            // Gives the workers time to run, and keeps the number of passes low while they do.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return passes;
    }

private:
    testsupport::LogCapture errors_{testsupport::LogSource::Console};
};

// The lock is needed because several workers insert into the map at once. The tests read the map
// without it, after the actions have been counted or the completion has run.
struct Seen {
    std::mutex lock;
    std::map<int, std::thread::id> threadOf;

    void Record(int element) {
        std::lock_guard<std::mutex> guard(lock);
        threadOf[element] = std::this_thread::get_id();
    }
};

// 120 elements over 50 workers make two full rounds and a third of 20. Workers 0 to 19 therefore
// get three elements and workers 20 to 49 get two: 20 * 3 + 30 * 2 = 120.
TEST_F(TraverseInThreadTest, HundredTwentyElementsAreDealtRoundRobinToFiftyWorkers) {
    std::vector<int> elements(120);
    for (int i = 0; i < 120; ++i) elements[static_cast<size_t>(i)] = i;
    Seen seen;
    std::atomic<int> finished{0};
    std::atomic<int> done{0};
    std::thread::id finishThread;
    TraverseInThread<int> traversal(
        elements, 120,
        [&](const int& element) {
            seen.Record(element);
            // Counted after recording, so a count of 120 means that the map is complete.
            done.fetch_add(1);
        },
        [&] {
            // Written before the counter is raised, so whoever sees the counter at 1 also sees the
            // thread id.
            finishThread = std::this_thread::get_id();
            finished.fetch_add(1);
        });

    // Every action is done before the completion is posted, and the posted one-frame timer needs
    // two passes: the first pass after the last action can never deliver it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.load() < 120 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(done.load(), 120);
    Base::TimerManager::Instance().Update();
    EXPECT_EQ(finished.load(), 0);
    PumpUntilFinished(finished);
    ASSERT_EQ(finished.load(), 1);
    EXPECT_EQ(finishThread, std::this_thread::get_id());
    // Further passes show that the completion is not repeated.
    for (int pass = 0; pass < 5; ++pass) Base::TimerManager::Instance().Update();
    EXPECT_EQ(finished.load(), 1);

    ASSERT_EQ(seen.threadOf.size(), 120u);
    std::map<std::thread::id, std::vector<int>> byThread;
    // The map is ordered by element, so the list of a worker is ascending and its front is the
    // element from the first round, whose value equals the worker's number.
    for (const auto& [element, thread] : seen.threadOf) byThread[thread].push_back(element);
    ASSERT_EQ(byThread.size(), 50u);
    EXPECT_EQ(byThread.count(std::this_thread::get_id()), 0u);
    for (const auto& [thread, got] : byThread) {
        const int worker = got.front();  // element i goes to worker i mod 50
        ASSERT_LT(worker, 50);
        const std::vector<int> expected =
            worker < 20 ? std::vector<int>{worker, worker + 50, worker + 100} : std::vector<int>{worker, worker + 50};
        EXPECT_EQ(got, expected) << "worker " << worker;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TraverseInThreadTest, FewElementsUseOneWorkerEachAndNoneMeansNoWorkersButStillACompletion) {
    Seen seen;
    std::atomic<int> finished{0};
    TraverseInThread<int>(std::vector<int>{7, 8, 9}, 3, [&](const int& e) { seen.Record(e); },
                          [&] { finished.fetch_add(1); });
    PumpUntilFinished(finished);
    ASSERT_EQ(finished.load(), 1);
    std::set<std::thread::id> threads;
    for (const auto& entry : seen.threadOf) threads.insert(entry.second);
    EXPECT_EQ(seen.threadOf.size(), 3u);
    // Three elements must have been handled on three different threads, well below the 50 used for
    // the large collection.
    EXPECT_EQ(threads.size(), 3u);

    std::atomic<int> actions{0};
    std::atomic<int> emptyFinished{0};
    TraverseInThread<int>(std::vector<int>{}, 0, [&](const int&) { actions.fetch_add(1); },
                          [&] { emptyFinished.fetch_add(1); });
    const int passes = PumpUntilFinished(emptyFinished);
    EXPECT_EQ(emptyFinished.load(), 1);
    // Even with nothing to do, the completion goes through the posted one-frame timer, so it
    // cannot arrive before the second pass.
    EXPECT_GE(passes, 2);
    EXPECT_EQ(actions.load(), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TraverseInThreadTest, AThrowingActionIsLoggedAndTheOthersAndTheCompletionStillRun) {
    std::vector<int> elements;
    for (int i = 0; i < 20; ++i) elements.push_back(i);
    std::atomic<int> done{0};
    std::atomic<int> finished{0};
    TraverseInThread<int>(
        std::move(elements), 20,
        [&](const int& e) {
            // An exception that left a thread function would end the process through
            // std::terminate, so it has to be caught on the worker. The completion can run only if
            // the failed element also counts as handled.
            if (e == 5) throw std::runtime_error("element 5 is broken");
            done.fetch_add(1);
        },
        [&] { finished.fetch_add(1); });
    PumpUntilFinished(finished);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(done.load(), 19);
    // The text of the exception is logged as it is, and once.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"element 5 is broken"}));
}

TEST_F(TraverseInThreadTest, NullElementsAreLoggedAndSkipped) {
    std::vector<std::shared_ptr<int>> elements = {std::make_shared<int>(1), nullptr, std::make_shared<int>(3),
                                                  nullptr};
    std::atomic<int> sum{0};
    std::atomic<int> finished{0};
    TraverseInThread<std::shared_ptr<int>>(elements, 4, [&](const std::shared_ptr<int>& e) { sum.fetch_add(*e); },
                                           [&] { finished.fetch_add(1); });
    PumpUntilFinished(finished);
    EXPECT_EQ(finished.load(), 1);
    // 1 + 3: the two null entries never reach the action, which dereferences its argument without
    // a check.
    EXPECT_EQ(sum.load(), 4);
    // Compared as a whole, spelling included, with one message for each of the two null entries.
    const std::vector<std::string> expected(2, "TraverseDictionaryInThread.TraverseThrad.DoAction obj is null!");
    EXPECT_EQ(Errors(), expected);
}

TEST_F(TraverseInThreadTest, MapEntriesAreTraversedInPlaceAndTheHandleMayBeDroppedAtOnce) {
    std::map<std::string, int> sizes;
    for (int i = 0; i < 200; ++i) sizes["key" + std::to_string(i)] = i;
    std::atomic<long> total{0};
    std::atomic<int> finished{0};
    {
        using Entry = std::pair<const std::string, int>;
        // The key type is const, as in the map's own value_type. With a plain std::string key the
        // entries would be of another type and a reference to them would need a converted copy.
        TraverseInThread<Entry> dropped(
            std::move(sizes), 200,
            [&](const Entry& entry) {
                // An entry adds to the total only if its key still belongs to its value, for
                // example "key17" with 17. A mixed-up or lost entry makes the sum fall short of 0
                // + 1 + ... + 199 = 19900.
                if (entry.first == "key" + std::to_string(entry.second)) total.fetch_add(entry.second);
            },
            [&] { finished.fetch_add(1); });
    }
    // The traversal object is already destroyed here while its workers may still be running, so
    // they cannot depend on it.
    PumpUntilFinished(finished);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(total.load(), 199 * 200 / 2);
}

TEST_F(TraverseInThreadTest, AStatedCountOfZeroForANonEmptyCollectionStillProcessesEveryElement) {
    std::atomic<int> done{0};
    std::atomic<int> finished{0};
    TraverseInThread<int>(std::vector<int>{1, 2, 3, 4}, 0, [&](const int&) { done.fetch_add(1); },
                          [&] { finished.fetch_add(1); });
    PumpUntilFinished(finished);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(done.load(), 4);
    ASSERT_EQ(Errors().size(), 1u);
    // The stated count does not limit the work; the mismatch is reported in a single message that
    // names both numbers.
    EXPECT_NE(Errors()[0].find("count 0 for 4 elements"), std::string::npos) << Errors()[0];
}

}  // namespace
