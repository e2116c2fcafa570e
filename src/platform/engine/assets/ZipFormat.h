// The zip format's record signatures and fixed record sizes, for the readers and writers of
// archives (the directory walker, the entry reader, the packer's streaming writer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::zipformat {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr size_t kLocalSize = 30;    // a local header without its name and extra field
constexpr size_t kCentralSize = 46;  // a central directory header without its name, extra and comment
constexpr size_t kEndSize = 22;      // the end of central directory record without its comment

}  // namespace engine::zipformat
