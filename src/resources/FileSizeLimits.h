#pragma once
// How large each kind of file the client reads whole may be: packaged files (from the package or
// the expansion file) and the resource lists in the data folder. A file over its kind's limit is
// refused before more than the limit is read, whatever size its archive claims.
//
// Each limit is many times what a real file of its kind holds, so that it never stops a real
// client; together they keep a hostile package from costing more memory or disk than that.
#include <cstdint>

namespace Base::FileSizeLimits {

inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kMiB = 1024 * kKiB;

// "root.txt": one folder name.
inline constexpr uint64_t kRootText = 4 * kKiB;
// "info.dat": the packaged bundles' RC4 key (at most 256 bytes are used).
inline constexpr uint64_t kDecodeKey = 4 * kKiB;
// "setting.txt": a few dozen build settings.
inline constexpr uint64_t kBuildSettings = 1 * kMiB;
// "NewResourceList.ab", packaged, current or from the server: 100 to 150 bytes per resource, so
// a game of 1,000,000 resources has a list of 100 to 150 MiB; 256 MiB holds 1.7 million and more.
// A list is parsed whole, so this also bounds what a hostile one costs to read.
inline constexpr uint64_t kResourceList = 256 * kMiB;
// "paths.ab": a key and a path per resource.
inline constexpr uint64_t kResourcePaths = 64 * kMiB;
// The packed script and data archives ("Install/Unpackage/Lua.bin" and "Data.bin").
inline constexpr uint64_t kScriptArchive = 256 * kMiB;
// Any other raw resource read whole (sounds, data files). Bundles have the bundle reader's own
// limits (AssetBundle::kMaxBundleSize), also when a packaged one is read whole to be deciphered.
inline constexpr uint64_t kRawFile = 512 * kMiB;

}  // namespace Base::FileSizeLimits
