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

    // How hard the encoder works. Every choice decodes the same way; only the time to encode, the
    // size and (a little) the time to decode differ. Zero fields take the preset's value.
    enum class MatchFinder { Preset, HashChain3, HashChain4, BinaryTree4 };
    struct Effort {
        int preset = 6;                      // 0 (fastest) to 9 (smallest)
        uint32_t maxDictionary = 8u << 20;   // the dictionary never exceeds the input either
        MatchFinder matchFinder = MatchFinder::Preset;
        bool optimalParse = false;           // the slow mode's parsing, with any match finder
        uint32_t niceLength = 0;             // a match this long is taken without looking further
        uint32_t depth = 0;                  // match candidates looked at per position
    };
    static constexpr int kDefaultPreset = 6;

    // lc=3 lp=0 pb=2, no end marker, the dictionary no larger than the input needs (at least
    // 4 KiB). The same input and effort always give the same bytes. Nothing (reason in *error)
    // for input longer than the length field can state, or an effort the encoder refuses.
    static std::optional<std::vector<uint8_t>> Encode(std::span<const uint8_t> data, std::string* error,
                                                      const Effort& effort);
    static std::optional<std::vector<uint8_t>> Encode(std::span<const uint8_t> data, std::string* error = nullptr,
                                                      int preset = kDefaultPreset);
};

}  // namespace Base
