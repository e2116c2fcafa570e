#pragma once
// LzmaContainer: the compressed form of downloaded lists and packed archives.
//
// Layout: a 32-bit little-endian signed decompressed length, the 5 LZMA property bytes (lc, lp,
// pb in one byte, then the dictionary size, 32-bit little-endian), then the raw LZMA stream.
// The stream may or may not end with an end marker; exactly the stated number of bytes must
// come out of it.
//
// Decode never allocates more than the stated length, and refuses a stated length above the
// caller's bound before it allocates anything; the output grows with the data actually decoded,
// so a forged length over a short stream costs no more than the stream itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Base {

class LzmaContainer {
public:
    LzmaContainer() = delete;

    static constexpr size_t kHeaderSize = 9;
    static constexpr int64_t kDefaultMaxLength = int64_t{512} * 1024 * 1024;

    // The decompressed bytes, or nothing with the reason in *error (when given).
    static std::optional<std::vector<uint8_t>> Decode(std::span<const uint8_t> container, std::string* error = nullptr,
                                                      int64_t maxLength = kDefaultMaxLength);

    // lc=3 lp=0 pb=2, no end marker, the dictionary no larger than the input needs (at least
    // 4 KiB, at most 8 MiB). preset: the encoder's effort, 0 (fastest) to 9 (smallest); every
    // preset decodes the same way. The same input and preset always give the same bytes. Nothing
    // (reason in *error) for input longer than the length field can state.
    static constexpr int kDefaultPreset = 6;
    static std::optional<std::vector<uint8_t>> Encode(std::span<const uint8_t> data, std::string* error = nullptr,
                                                      int preset = kDefaultPreset);
};

}  // namespace Base
