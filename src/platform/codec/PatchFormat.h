#pragma once
// The frame a package patch is, as the maker (PatchMaker) writes it and libpatch reads it: zstd
// with the old package as prefix, long-distance matching, the content size and checksum recorded,
// and a window wide enough to reach from the end of the new package back to the start of the old.
#include <cstdint>

namespace codec::patchformat {

// zstd's smallest window, and its largest on 64-bit machines (2 GiB). Packages that are bigger
// together still patch; matches then reach back 2 GiB only.
inline constexpr int kMinWindowLog = 10;
inline constexpr int kMaxWindowLog = 31;

// A new package bigger than this is refused rather than written: a patch is a small download that
// could otherwise declare any size and fill the disk.
inline constexpr uint64_t kMaxNewSize = uint64_t{4} << 30;

// zstd's default level. With long-distance matching it finds the old package's bytes at any size;
// the slow levels gain a few per cent on small packages, take a hundred times as long, and at 19
// lose those matches altogether in packages of about 100 MiB.
inline constexpr int kCompressionLevel = 3;

// The smallest window, as a power of two, that spans `bytes`, within zstd's limits.
constexpr int WindowLogFor(uint64_t bytes) {
    int log = kMinWindowLog;
    while (log < kMaxWindowLog && (uint64_t{1} << log) < bytes) ++log;
    return log;
}

}  // namespace codec::patchformat
