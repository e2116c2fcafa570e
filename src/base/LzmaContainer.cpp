// LzmaContainer over liblzma's raw LZMA1 coder. The extended LZMA1 filter lets the decoder stop
// at the stated length (with or without an end marker) and the encoder leave the marker out, as
// the container's own length field already says where the data ends.
#include "base/LzmaContainer.h"

#include <lzma.h>

#include <algorithm>
#include <new>

namespace Base {
namespace {

// Used by Encode only. Decode takes these values from the property byte of the container.
constexpr uint8_t kLc = 3, kLp = 0, kPb = 2;
// Decode starts with at most 1 MiB of output and doubles from there, so the stated length alone
// does not decide how much is allocated.
constexpr size_t kFirstOutputSize = size_t{1} << 20;

// The reason is dropped when the caller passed no error string.
bool Fail(std::string* error, std::string text) {
    if (error) *error = "LZMA container: " + std::move(text);
    return false;
}

// Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
// The result does not depend on the byte order of the machine.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Owns a coder for the duration of one call.
struct Stream {
    // With this initial value lzma_end may run even when the coder setup failed or never happened.
    lzma_stream strm = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&strm); }
};

}  // namespace

// Checks the header field by field, then runs the raw decoder into a growing buffer. Success needs
// both a proper end of stream and exactly the stated number of bytes; partial output is never
// returned.
std::optional<std::vector<uint8_t>> LzmaContainer::Decode(std::span<const uint8_t> container, std::string* error,
                                                          int64_t maxLength) {
    if (container.size() < kHeaderSize) {
        Fail(error, "shorter than its " + std::to_string(kHeaderSize) + "-byte header");
        return std::nullopt;
    }
    const auto length = static_cast<int32_t>(ReadLe32(container.data()));
    if (length < 0) {
        Fail(error, "negative decompressed length " + std::to_string(length));
        return std::nullopt;
    }
    if (length > maxLength) {
        Fail(error, "decompressed length " + std::to_string(length) + " exceeds the limit of " +
                        std::to_string(maxLength));
        return std::nullopt;
    }
    uint32_t props = container[4];
    // The byte packs (pb * 5 + lp) * 9 + lc with lc below 9 and lp and pb below 5, so 224 is the
    // largest valid value. 93 unpacks to lc 3, then 10, which gives lp 0 and pb 2.
    if (props >= 9 * 5 * 5) {
        Fail(error, "invalid property byte " + std::to_string(props));
        return std::nullopt;
    }
    lzma_options_lzma options{};
    options.lc = props % 9;
    props /= 9;
    options.lp = props % 5;
    options.pb = props / 5;
    // The format allows lc up to 8, but liblzma handles only a sum of lc and lp up to
    // LZMA_LCLP_MAX.
    if (options.lc + options.lp > LZMA_LCLP_MAX) {
        Fail(error, "unsupported properties lc=" + std::to_string(options.lc) + " lp=" + std::to_string(options.lp));
        return std::nullopt;
    }
    // A dictionary larger than the whole output is never used, so a forged size costs nothing.
    const uint32_t statedDict = ReadLe32(container.data() + 5);
    // A stated 8 MiB for 10000 bytes of output becomes 10000; for 100 bytes the lower limit of
    // liblzma applies.
    options.dict_size =
        std::max(LZMA_DICT_SIZE_MIN, std::min(statedDict, static_cast<uint32_t>(std::max<int32_t>(length, 1))));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, static_cast<uint64_t>(length));

    // The entry with LZMA_VLI_UNKNOWN ends the list.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Stream stream;
    lzma_ret ret = lzma_raw_decoder(&stream.strm, filters);
    if (ret != LZMA_OK) {
        Fail(error, "decoder setup failed (" + std::to_string(ret) + ")");
        return std::nullopt;
    }

    try {
        const auto total = static_cast<size_t>(length);
        // For a stated length of 0 this is empty, so the loop goes straight to the spill byte and
        // still lets the decoder report its end.
        std::vector<uint8_t> out(std::min(total, kFirstOutputSize));
        uint8_t spill = 0;  // past the stated length: anything landing here is an error
        stream.strm.next_in = container.data() + kHeaderSize;
        stream.strm.avail_in = container.size() - kHeaderSize;
        stream.strm.next_out = out.data();
        stream.strm.avail_out = out.size();
        for (;;) {
            if (stream.strm.avail_out == 0) {
                // total_out also counts a byte written to spill, so done can reach total + 1,
                // which the next check refuses.
                const auto done = static_cast<size_t>(stream.strm.total_out);
                if (done > total) {
                    Fail(error, "stream holds more than the stated " + std::to_string(total) + " bytes");
                    return std::nullopt;
                }
                if (done == total) {
                    // All stated bytes are out but the decoder has not reported the end; it may
                    // still have an end marker to read. One spare byte lets it go on without
                    // touching out.
                    stream.strm.next_out = &spill;
                    stream.strm.avail_out = 1;
                } else {
                    // Doubles up to the stated length: 3 MiB grows as 1, 2, 3. The resize may move
                    // the buffer, so next_out is set again from out.data().
                    out.resize(std::min(total, out.size() * 2));
                    stream.strm.next_out = out.data() + done;
                    stream.strm.avail_out = out.size() - done;
                }
            }
            ret = lzma_code(&stream.strm, LZMA_FINISH);
            if (ret == LZMA_STREAM_END) break;
            if (ret == LZMA_OK) continue;
            // No progress was possible. Output room is renewed before each call, so it is the
            // input that ran out.
            if (ret == LZMA_BUF_ERROR) {
                Fail(error, "stream truncated after " + std::to_string(stream.strm.total_out) + " of " +
                                std::to_string(total) + " bytes");
            } else if (ret == LZMA_DATA_ERROR) {
                Fail(error, "corrupt stream after " + std::to_string(stream.strm.total_out) + " bytes");
            } else if (ret == LZMA_MEM_ERROR) {
                Fail(error, "out of memory");
            } else {
                Fail(error, "decoding failed (" + std::to_string(ret) + ")");
            }
            return std::nullopt;
        }
        // A stream that ended early would otherwise leave zero bytes at the end of out, passed off
        // as data.
        if (stream.strm.total_out != total) {
            Fail(error, "stream gave " + std::to_string(stream.strm.total_out) + " bytes, the header states " +
                            std::to_string(total));
            return std::nullopt;
        }
        return out;
    } catch (const std::bad_alloc&) {
        Fail(error, "out of memory for " + std::to_string(length) + " bytes");
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> LzmaContainer::Encode(std::span<const uint8_t> data, std::string* error,
                                                          int preset) {
    // The other Effort fields keep their defaults, including the dictionary limit of 8 MiB.
    return Encode(data, error, Effort{.preset = preset});
}

std::optional<std::vector<uint8_t>> LzmaContainer::Encode(std::span<const uint8_t> data, std::string* error,
                                                          const Effort& effort) {
    if (data.size() > static_cast<size_t>(INT32_MAX)) {
        Fail(error, "input of " + std::to_string(data.size()) + " bytes is too long for the length field");
        return std::nullopt;
    }
    lzma_options_lzma options{};
    // lzma_lzma_preset returns true on failure. The range test comes first because its argument
    // also carries flag bits, which a negative number cast to unsigned would set.
    if (effort.preset < 0 || effort.preset > 9 || lzma_lzma_preset(&options, static_cast<uint32_t>(effort.preset))) {
        Fail(error, "encoder preset unavailable");
        return std::nullopt;
    }
    // Must follow the preset call, which fills the whole structure. The same holds for the
    // overrides below.
    options.lc = kLc;
    options.lp = kLp;
    options.pb = kPb;
    switch (effort.matchFinder) {
        case MatchFinder::Preset: break;
        case MatchFinder::HashChain3: options.mf = LZMA_MF_HC3; break;
        case MatchFinder::HashChain4: options.mf = LZMA_MF_HC4; break;
        case MatchFinder::BinaryTree4: options.mf = LZMA_MF_BT4; break;
    }
    // False keeps the mode of the preset; it does not force the fast one.
    if (effort.optimalParse) options.mode = LZMA_MODE_NORMAL;
    if (effort.niceLength != 0) options.nice_len = effort.niceLength;
    if (effort.depth != 0) options.depth = effort.depth;
    const uint32_t maxDict = std::max(LZMA_DICT_SIZE_MIN, effort.maxDictionary);
    // Doubles until it covers the input or reaches the limit: 10000 bytes give 4096, 8192, 16384.
    // Input stays below 2 GiB, so the shift cannot overflow.
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < data.size() && dict < maxDict) dict <<= 1;
    // Matters when the limit is not a power of two and the last doubling went past it.
    dict = std::min(dict, maxDict);
    options.dict_size = dict;
    options.ext_flags = 0;  // no end marker: the length field ends the data

    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Stream stream;
    lzma_ret ret = lzma_raw_encoder(&stream.strm, filters);
    if (ret != LZMA_OK) {
        Fail(error, "encoder setup failed (" + std::to_string(ret) + ")");
        return std::nullopt;
    }
    try {
        // Room for the header and for input that does not compress; the loop below enlarges it if
        // that is still too little.
        std::vector<uint8_t> out(kHeaderSize + data.size() + data.size() / 16 + 1024);
        WriteLe32(out.data(), static_cast<uint32_t>(data.size()));
        // (2 * 5 + 0) * 9 + 3 = 93, the reverse of the unpacking in Decode.
        out[4] = static_cast<uint8_t>((kPb * 5 + kLp) * 9 + kLc);
        // Must be the size the encoder was set up with, since a decoder sizes its window from this
        // field.
        WriteLe32(out.data() + 5, dict);
        stream.strm.next_in = data.data();
        stream.strm.avail_in = data.size();
        stream.strm.next_out = out.data() + kHeaderSize;
        stream.strm.avail_out = out.size() - kHeaderSize;
        for (;;) {
            ret = lzma_code(&stream.strm, LZMA_FINISH);
            if (ret == LZMA_STREAM_END) break;
            if (ret != LZMA_OK) {
                Fail(error, "encoding failed (" + std::to_string(ret) + ")");
                return std::nullopt;
            }
            if (stream.strm.avail_out == 0) {
                // avail_out is 0, so the whole buffer is in use and writing resumes at its old
                // end. The pointer is set again because resize may move the data.
                const size_t used = out.size();
                out.resize(used * 2);
                stream.strm.next_out = out.data() + used;
                stream.strm.avail_out = out.size() - used;
            }
        }
        // total_out counts only the stream, so the header is added.
        out.resize(kHeaderSize + static_cast<size_t>(stream.strm.total_out));
        out.shrink_to_fit();  // the room for incompressible input is rarely used
        return out;
    } catch (const std::bad_alloc&) {
        Fail(error, "out of memory");
        return std::nullopt;
    }
}

}  // namespace Base
