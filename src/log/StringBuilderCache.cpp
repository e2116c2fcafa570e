/*
 * Keeps one spare string per thread: Release parks a buffer in the slot and the next Acquire on
 * that thread moves it out. The flag, not the string's content, tells whether the slot is filled.
 * A request larger than the parked buffer leaves it there.
 */
#include "log/StringBuilderCache.h"

#include <utility>

namespace {
// Holds a buffer only between a Release and the next Acquire on this thread.
thread_local std::string tCachedInstance;
thread_local bool tHasCached = false;
}  // namespace

std::string StringBuilderCache::Acquire(size_t capacity) {
    if (capacity <= kMaxBuilderSize && tHasCached && tCachedInstance.capacity() >= capacity) {
        tHasCached = false;
        std::string builder = std::move(tCachedInstance);
        builder.clear();
        return builder;
    }
    std::string builder;
    builder.reserve(capacity);
    return builder;
}

void StringBuilderCache::Release(std::string&& builder) {
    if (builder.capacity() <= kMaxBuilderSize) {
        tCachedInstance = std::move(builder);
        tHasCached = true;
    }
}

std::string StringBuilderCache::GetStringAndRelease(std::string&& builder) {
    // Copied rather than moved, so the buffer keeps its capacity for the slot.
    std::string text = builder;
    Release(std::move(builder));
    return text;
}
