#pragma once
// ListPool<T>: one class-wide pool of lists per element type; a released list is emptied (its
// capacity kept) and handed out again by the next Get. Main thread only.
#include <memory>
#include <vector>

#include "base/ObjectPool.h"

template <class T>
class ListPool {
public:
    ListPool() = delete;

    static std::shared_ptr<std::vector<T>> Get() { return Pool().Get(); }
    static void Release(std::shared_ptr<std::vector<T>> toRelease) { Pool().Release(std::move(toRelease)); }

private:
    // Created on first use, so that other static initialisers may use the pool too.
    static ObjectPool<std::vector<T>>& Pool() {
        static ObjectPool<std::vector<T>> s_ListPool(nullptr, [](std::vector<T>& list) { list.clear(); });
        return s_ListPool;
    }
};
