// A ".downloadcfg" left on disk by an earlier run may be cut short or damaged.
// The first 8 input bytes are the ".temp" file's length (little-endian), the rest the records.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "update/download/FileDownloader.h"

using Base::FileDownloader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(data[i]) << (8 * i);
    const auto tempLength = static_cast<int64_t>(bits);

    const auto parsed = FileDownloader::ParseRecords(std::span<const uint8_t>(data + 8, size - 8), tempLength);
    if (!parsed) {
        // A refusal always says why.
        if (parsed.message().empty()) __builtin_trap();
        return 0;
    }
    const std::vector<FileDownloader::PieceRecord>& records = *parsed;
    // Accepted records are pieces back to back from 0 to the file's end, each position inside its piece.
    if (records.empty() || records.size() > static_cast<size_t>(FileDownloader::MAX_THREAD) ||
        records.size() * 8 != size - 8 || tempLength > std::numeric_limits<int32_t>::max()) {
        __builtin_trap();
    }
    int64_t previousEnd = 0;
    for (const auto& r : records) {
        if (r.end <= previousEnd || r.current < previousEnd || r.current > r.end) __builtin_trap();
        previousEnd = r.end;
    }
    if (previousEnd != tempLength) __builtin_trap();
    return 0;
}
