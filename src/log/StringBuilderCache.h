#pragma once
// One reusable string buffer per thread, so that formatting a log record does not allocate a new
// buffer each time. Buffers of more than 512 bytes of capacity are never cached.
#include <cstddef>
#include <string>

class StringBuilderCache {
public:
    StringBuilderCache() = delete;

    static constexpr size_t kMaxBuilderSize = 512;

    // This thread's cached buffer, emptied, when it is large enough; otherwise a new one.
    static std::string Acquire(size_t capacity);
    static void Release(std::string&& builder);
    static std::string GetStringAndRelease(std::string&& builder);
};
