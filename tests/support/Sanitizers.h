#pragma once
// How much slower and larger code runs under a sanitizer. A test that bounds a child's time or
// memory (a stop within 2 s, a peak under 100 MB) scales the bound by these, so that the same
// test holds in the normal build and in the sanitizer builds.
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

inline constexpr int kSanitizerSlowdown = kSanitized ? 10 : 1;
inline constexpr int kSanitizerMemory = kSanitized ? 4 : 1;

}  // namespace testsupport
