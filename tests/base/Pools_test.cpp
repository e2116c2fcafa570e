// Object pool, list pool and the two-key dictionary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ListPool.h"
#include "base/MultiKeyDictionary.h"
#include "base/ObjectPool.h"
#include "support/LogCapture.h"

namespace {

// Counts how often the pool's get and release actions ran on this object.
struct Item {
    int gets = 0, releases = 0;
};

TEST(ObjectPool, CountsCreatedActiveAndInactiveObjectsAndReusesTheLastReleased) {
    ObjectPool<Item> pool([](Item& i) { ++i.gets; }, [](Item& i) { ++i.releases; });
    auto a = pool.Get();
    auto b = pool.Get();
    auto c = pool.Get();
    EXPECT_EQ(pool.countAll(), 3);
    EXPECT_EQ(pool.countActive(), 3);
    EXPECT_EQ(pool.countInactive(), 0);
    EXPECT_NE(a, b);

    pool.Release(b);
    EXPECT_EQ(pool.countAll(), 3);
    EXPECT_EQ(pool.countActive(), 2);
    EXPECT_EQ(pool.countInactive(), 1);
    EXPECT_EQ(b->releases, 1);

    // b went back first and a second, so a lies on top and is handed out first.
    pool.Release(a);
    EXPECT_EQ(pool.Get(), a) << "most recently released on top";
    EXPECT_EQ(pool.Get(), b);
    EXPECT_EQ(pool.countAll(), 3);
    // The get action runs on every Get, for the new object and again when it is reused.
    EXPECT_EQ(b->gets, 2);
    EXPECT_NE(pool.Get(), c);  // stack empty again: a new object
    EXPECT_EQ(pool.countAll(), 4);

    ObjectPool<std::string> plain;  // no actions at all
    // Without actions, Get and Release must skip the calls.
    plain.Release(plain.Get());
    EXPECT_EQ(plain.countInactive(), 1);
}

TEST(ObjectPool, ReleasingTheTopObjectAgainIsReportedOnceAndStillPushed) {
    testsupport::LogCapture errors{testsupport::LogSource::Console};
    ObjectPool<Item> pool;
    auto a = pool.Get();
    auto b = pool.Get();
    pool.Release(a);
    pool.Release(a);
    EXPECT_EQ(errors.Texts(testsupport::LogCapture::kError),
              std::vector<std::string>{"Internal error. Trying to destroy object that is already released to pool."});
    // The same object now lies in the pool twice. Both created objects count as inactive, so
    // active reads 0 although b was never released.
    EXPECT_EQ(pool.countInactive(), 2);
    EXPECT_EQ(pool.countActive(), 0);

    // Only the top is compared: a, b, a is not reported.
    pool.Get();
    pool.Get();
    // The two Gets above took out both entries of a, so the stack is empty. In a, b, a each
    // release finds a different object on top, and the error count stays at 1.
    pool.Release(a);
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(errors.Count(testsupport::LogCapture::kError), 1u);

    pool.Release(nullptr);  // would otherwise be handed out by a later Get
    EXPECT_EQ(errors.Count(testsupport::LogCapture::kError), 2u);
    // The null was logged but not pushed: the three entries are a, b, a.
    EXPECT_EQ(pool.countInactive(), 3);
}

TEST(ListPool, AReleasedListIsEmptiedAndHandedOutAgain) {
    auto list = ListPool<int>::Get();
    EXPECT_TRUE(list->empty());
    list->assign({1, 2, 3, 4, 5});
    // Kept to show later that the list's memory survives the release, not just the list object.
    const int* storage = list->data();
    ListPool<int>::Release(list);
    EXPECT_TRUE(list->empty());

    auto again = ListPool<int>::Get();
    EXPECT_EQ(again, list);
    EXPECT_TRUE(again->empty());
    again->push_back(9);
    EXPECT_EQ(again->data(), storage) << "capacity is kept";

    auto other = ListPool<int>::Get();  // none waiting: a new list
    EXPECT_NE(other, again);
    // The order matters for the last check: again is released last, so it lies on top for the next
    // Get of an int list.
    ListPool<int>::Release(other);
    ListPool<int>::Release(again);

    // Each element type has its own pool.
    auto strings = ListPool<std::string>::Get();
    strings->push_back("x");
    ListPool<std::string>::Release(strings);
    EXPECT_EQ(ListPool<int>::Get(), again);
}

TEST(MultiKeyDictionary, ReadingCreatesTheInnerDictionaryButContainsKeyDoesNot) {
    MultiKeyDictionary<std::string, int, float> dict;
    EXPECT_FALSE(dict.ContainsKey("wall", 1));
    EXPECT_FALSE(dict.ContainsKey("wall"));
    EXPECT_EQ(dict.size(), 0u);

    // Indexing with the first key alone adds an empty inner dictionary, so even a read makes the
    // key present and raises size().
    EXPECT_TRUE(dict["wall"].empty());
    EXPECT_TRUE(dict.ContainsKey("wall"));
    EXPECT_EQ(dict.size(), 1u);
    EXPECT_FALSE(dict.ContainsKey("wall", 1));

    dict["wall"][1] = 0.5f;
    dict["floor"][2] = 2.0f;
    EXPECT_TRUE(dict.ContainsKey("wall", 1));
    EXPECT_FALSE(dict.ContainsKey("wall", 2));
    EXPECT_TRUE(dict.ContainsKey("floor", 2));
    EXPECT_EQ(dict["wall"][1], 0.5f);
    // size() counts first keys, here wall and floor, and the failed lookup of wall with 2 added
    // nothing.
    EXPECT_EQ(dict.size(), 2u);
}

}  // namespace
