// The LZMA container: round trips, the header we write, streams made with an end marker, and
// the bounds a forged or damaged container runs into.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/LzmaContainer.h"

namespace {

using Base::LzmaContainer;
using Bytes = std::vector<uint8_t>;

Bytes Sample(size_t size) {
    // Text-like and repetitive with some noise, so that matches and literals both occur.
    Bytes data(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (i % 64 < 48) ? static_cast<uint8_t>("resource list entry "[i % 20]) : static_cast<uint8_t>(state >> 24);
    }
    return data;
}

Bytes Encode(const Bytes& data) {
    auto encoded = LzmaContainer::Encode(data);
    EXPECT_TRUE(encoded);
    return encoded ? *encoded : Bytes{};
}

std::string DecodeError(const Bytes& container, int64_t maxLength = LzmaContainer::kDefaultMaxLength) {
    std::string error;
    const auto decoded = LzmaContainer::Decode(container, &error, maxLength);
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(error.empty());
    return error;
}

void SetLength(Bytes& container, int32_t length) {
    const auto v = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) container[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(LzmaContainer, RoundTripsAndWritesTheHeaderDeterministically) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{3} << 20}) {
        const Bytes data = Sample(size);
        const Bytes container = Encode(data);
        ASSERT_GE(container.size(), LzmaContainer::kHeaderSize);
        EXPECT_EQ(container, Encode(data)) << size;
        const uint32_t length = container[0] | container[1] << 8 | container[2] << 16 | uint32_t{container[3]} << 24;
        EXPECT_EQ(length, size);
        EXPECT_EQ(container[4], 0x5D);  // lc=3 lp=0 pb=2
        const uint32_t dict = container[5] | container[6] << 8 | container[7] << 16 | uint32_t{container[8]} << 24;
        EXPECT_GE(dict, 4096u);
        EXPECT_LE(dict, 8u << 20);
        EXPECT_TRUE(dict >= size || dict == (8u << 20)) << size;
        std::string error;
        const auto decoded = LzmaContainer::Decode(container, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(*decoded, data) << size;
    }
    EXPECT_LT(Encode(Sample(1 << 20)).size(), size_t{1} << 19);
}

// Every preset decodes with the same decoder and gives the same bytes for the same input; a preset
// outside 0-9 is refused.
TEST(LzmaContainer, EveryPresetRoundTripsDeterministically) {
    const Bytes data = Sample(32 << 10);
    for (int preset = 0; preset <= 9; ++preset) {
        SCOPED_TRACE(preset);
        const auto container = LzmaContainer::Encode(data, nullptr, preset);
        ASSERT_TRUE(container);
        EXPECT_EQ(*container, *LzmaContainer::Encode(data, nullptr, preset));
        const auto decoded = LzmaContainer::Decode(*container);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, data);
    }
    for (const int bad : {-1, 10}) {
        std::string error;
        EXPECT_FALSE(LzmaContainer::Encode(data, &error, bad));
        EXPECT_FALSE(error.empty());
    }
}

// An effort beyond the preset (match finder, parsing, lengths, a smaller dictionary) still gives
// one container the decoder reads, the same for the same input, with the dictionary it was
// capped to in the header; settings the encoder cannot take are refused, not clamped.
TEST(LzmaContainer, ChosenEffortsRoundTripWithTheirDictionary) {
    using Finder = LzmaContainer::MatchFinder;
    const Bytes data = Sample(300 << 10);
    const std::vector<LzmaContainer::Effort> efforts = {
        {.preset = 0, .maxDictionary = 64u << 10},
        {.preset = 6, .maxDictionary = 64u << 10, .matchFinder = Finder::HashChain3, .optimalParse = true,
         .niceLength = 32, .depth = 2},
        {.preset = 2, .maxDictionary = 1u << 20, .matchFinder = Finder::BinaryTree4, .niceLength = 273},
        {.preset = 6, .maxDictionary = 100000, .matchFinder = Finder::HashChain4, .depth = 1},
    };
    for (const auto& effort : efforts) {
        SCOPED_TRACE(effort.maxDictionary);
        std::string error;
        const auto container = LzmaContainer::Encode(data, &error, effort);
        ASSERT_TRUE(container) << error;
        EXPECT_EQ(*container, *LzmaContainer::Encode(data, nullptr, effort));
        const uint32_t dict = (*container)[5] | (*container)[6] << 8 | (*container)[7] << 16 | uint32_t{(*container)[8]} << 24;
        EXPECT_EQ(dict, std::min<uint32_t>(effort.maxDictionary, 512u << 10));
        const auto decoded = LzmaContainer::Decode(*container, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(*decoded, data);
    }
    for (const uint32_t nice : {1u, 274u}) {
        std::string error;
        EXPECT_FALSE(LzmaContainer::Encode(data, &error, LzmaContainer::Effort{.niceLength = nice}));
        EXPECT_NE(error.find("encoder setup failed"), std::string::npos) << error;
    }
}

// Containers from other packers often end their stream with an end marker.
TEST(LzmaContainer, AcceptsStreamsWithAnEndMarker) {
    const Bytes data = Sample(100000);
    lzma_options_lzma options{};
    ASSERT_FALSE(lzma_lzma_preset(&options, 6));
    options.dict_size = 1 << 16;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes container(LzmaContainer::kHeaderSize + data.size() + 1024);
    size_t written = 0;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(),
                                     container.data() + LzmaContainer::kHeaderSize, &written,
                                     container.size() - LzmaContainer::kHeaderSize),
              LZMA_OK);
    container.resize(LzmaContainer::kHeaderSize + written);
    SetLength(container, static_cast<int32_t>(data.size()));
    container[4] = 0x5D;
    container[5] = 0, container[6] = 0, container[7] = 1, container[8] = 0;
    std::string error;
    const auto decoded = LzmaContainer::Decode(container, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, data);
}

TEST(LzmaContainer, ForgedAndDamagedContainersAreErrors) {
    const Bytes data = Sample(200000);
    const Bytes good = Encode(data);

    EXPECT_NE(DecodeError(Bytes(good.begin(), good.begin() + 8)).find("header"), std::string::npos);

    Bytes negative = good;
    SetLength(negative, -1);
    EXPECT_NE(DecodeError(negative).find("negative"), std::string::npos);

    // Refused from the header alone: the default bound, and a caller's tighter one.
    Bytes huge = good;
    SetLength(huge, INT32_MAX);
    EXPECT_NE(DecodeError(huge).find("exceeds"), std::string::npos);
    EXPECT_NE(DecodeError(good, 1000).find("exceeds"), std::string::npos);

    // Within the bound but longer than the stream holds: the output never outgrows the data.
    Bytes longer = good;
    SetLength(longer, 300 << 20);
    EXPECT_NE(DecodeError(longer).find("truncated"), std::string::npos);
    SetLength(longer, static_cast<int32_t>(data.size() + 1));
    DecodeError(longer);

    for (const size_t cut : {size_t{1}, good.size() / 2, good.size() - LzmaContainer::kHeaderSize}) {
        DecodeError(Bytes(good.begin(), good.end() - static_cast<std::ptrdiff_t>(cut)));
    }

    Bytes badProps = good;
    badProps[4] = 225;
    DecodeError(badProps);
    badProps[4] = (0 * 5 + 4) * 9 + 3;  // lc + lp above 4
    DecodeError(badProps);

    Bytes firstByte = good;  // the range coder's first byte is always 0
    firstByte[LzmaContainer::kHeaderSize] = 0xFF;
    DecodeError(firstByte);

    // A stated dictionary far beyond the data is not what the decoder allocates.
    Bytes bigDict = good;
    bigDict[5] = bigDict[6] = bigDict[7] = bigDict[8] = 0xFF;
    const auto decoded = LzmaContainer::Decode(bigDict);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
}

}  // namespace
