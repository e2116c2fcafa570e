/*
 * Exercises engine::Texture2D on three sides: reading and writing picture files, getting and
 * setting pixels in memory, and creating, resizing and destroying textures. Small helpers build
 * PNG bytes by hand, from checksum to chunk to whole file, so that loading can be checked without
 * the engine's encoder, and encoded files are read back with stb_image as well as with the texture
 * itself. Tests of refused input copy the pixels first and compare them afterwards, because a
 * failed call must change nothing. One rule runs through all of it: a texture's row 0 is the
 * bottom row, while a file starts with the top one. The tests share only constants, so their order
 * does not matter.
 */
#include "platform/engine/assets/Texture2D.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>  // declarations only: the decoder is compiled into the engine library

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Color;
using engine::Color32;
using engine::Texture2D;
using engine::TextureFormat;
using engine::TextureWrapMode;

// --- A PNG writer of our own (stored deflate blocks), so that file fixtures do not come from the
// --- encoder under test.

uint32_t Crc32(const std::string& bytes) {
    // PNG's CRC, worked out bit by bit without a table. The register starts as all ones and is
    // inverted at the end, as the format requires.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the most significant byte first, the order PNG uses for its integers: 100000 (0x000186A0)
// becomes 00 01 86 A0.
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers the type and the data. Mixing up the two
// ranges makes a chunk that decoders reject.
void Chunk(std::string& png, const std::string& type, const std::string& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    Put32(png, Crc32(body));
}

// scanlines: per row a filter byte and the row's samples, top row first.
std::string PngFile(uint32_t width, uint32_t height, int colorType, const std::string& scanlines) {
    // Width and height go into the header as given and are never compared with the scanlines. The
    // tests of bad data depend on this to claim sizes that the data does not back up.
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    // Eight bits per sample, the colour type, then compression, filter and interlace methods, all
    // 0. The braces build the string from a list of characters, so the zero bytes are kept.
    ihdr += std::string{8, static_cast<char>(colorType), 0, 0, 0};
    Chunk(png, "IHDR", ihdr);
    // The zlib header: the low nibble of 0x78 is 8, for deflate, and 0x7801 is a multiple of 31,
    // which the format demands as a check.
    std::string z = "\x78\x01";
    size_t pos = 0;
    // A stored block's length is a 16-bit field, so longer data is split at 65535 bytes. The body
    // runs at least once, so even empty scanlines get a final block.
    do {
        const size_t n = std::min<size_t>(65535, scanlines.size() - pos);
        const bool last = pos + n == scanlines.size();
        // The block header is the final-block flag, then the length and its complement, low byte
        // first. For 192 bytes in a single block that is 01 C0 00 3F FF.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z += scanlines.substr(pos, n);
        pos += n;
    } while (pos < scanlines.size());
    // Adler-32 of the uncompressed scanlines, which closes the zlib stream. Unlike the block
    // lengths above, it is stored high byte first.
    uint32_t a = 1, b = 0;
    for (unsigned char c : scanlines) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// RGB picture given top row first.
std::string RgbPng(int width, const std::vector<std::vector<Color32>>& rowsTopFirst) {
    std::string lines;
    for (const auto& row : rowsTopFirst) {
        // Filter type 0 leaves the samples as they are, so no prediction from neighbouring pixels
        // is needed. A row of two red pixels becomes 00 FF 00 00 FF 00 00.
        lines.push_back(0);
        for (const Color32& c : row) lines += std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
    return PngFile(static_cast<uint32_t>(width), static_cast<uint32_t>(rowsTopFirst.size()), 2, lines);
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A picture with a different colour in every pixel (alpha too), so that any misplaced pixel shows.
std::shared_ptr<Texture2D> Pattern(int w, int h, TextureFormat format) {
    auto t = Texture2D::Create(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The casts wrap modulo 256. Since 37 and 53 are odd, red does not repeat within 256
            // columns, nor green within 256 rows, so swapped or shifted pixels cannot look alike.
            t->SetPixel(x, y, Color32(static_cast<uint8_t>(x * 37 + 5), static_cast<uint8_t>(y * 53 + 7),
                                      static_cast<uint8_t>((x * y * 11) & 0xFF), static_cast<uint8_t>(255 - x * 9 - y * 17))
                                  .ToColor());
        }
    }
    return t;
}

// Top row of a file as the decoder sees it, RGBA.
std::vector<Color32> TopRowOfFile(const std::vector<uint8_t>& file, int* width = nullptr) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb_image return four channels whatever the file holds, so the stride
    // below is right for RGB and JPEG files too, with alpha filled in as 255.
    unsigned char* px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
    EXPECT_NE(px, nullptr);
    std::vector<Color32> row;
    // ASSERT_NE would return without a value, which a function returning a vector cannot do, so
    // the failure is recorded above and an empty row is returned here.
    if (px == nullptr) return row;
    for (int x = 0; x < w; ++x) row.emplace_back(px[4 * x], px[4 * x + 1], px[4 * x + 2], px[4 * x + 3]);
    stbi_image_free(px);
    if (width != nullptr) *width = w;
    return row;
}

int MaxChannelDiff(Color32 a, Color32 b) {
    // The 8-bit channels are promoted to int before subtracting, so 5 - 250 gives a distance of
    // 245 instead of wrapping around.
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kWhite{255, 255, 255, 255};

TEST(Texture2DFiles, PngRoundTripIsExactInEveryFormat) {
    for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::ARGB32, TextureFormat::RGB24}) {
        SCOPED_TRACE(engine::ToString(format));
        // With 7 pixels a row takes 21 bytes in RGB24, not a multiple of four, so code that
        // wrongly assumed padded rows would show up here.
        auto original = Pattern(7, 5, format);
        const std::vector<uint8_t> png = original->EncodeToPNG();
        ASSERT_FALSE(png.empty());
        auto decoded = Texture2D::Create(format);
        std::string error;
        ASSERT_TRUE(decoded->LoadImage(png, &error)) << error;
        ASSERT_EQ(decoded->width(), 7);
        ASSERT_EQ(decoded->height(), 5);
        EXPECT_EQ(decoded->GetPixels32(), original->GetPixels32());
        if (format == TextureFormat::RGB24) {
            // Pattern asked for alpha 255 - 27 - 34 = 194 at this pixel. The comparison above
            // would also pass if both textures kept 194, so the opaque value is checked on its
            // own.
            EXPECT_EQ(decoded->GetPixel32(3, 2).a, 255);
        }
    }
}

TEST(Texture2DFiles, RowsAreStoredBottomFirstAndFilesStayUpright) {
    // File: top row red red, middle green green, bottom blue white.
    const std::string file = RgbPng(2, {{kRed, kRed}, {kGreen, kGreen}, {kBlue, kWhite}});
    auto t = Texture2D::Create();
    std::string error;
    ASSERT_TRUE(t->LoadImage(file, &error)) << error;
    ASSERT_EQ(t->width(), 2);
    ASSERT_EQ(t->height(), 3);
    EXPECT_EQ(t->GetPixel32(0, 0), kBlue);
    EXPECT_EQ(t->GetPixel32(1, 0), kWhite);
    EXPECT_EQ(t->GetPixel32(0, 2), kRed);
    EXPECT_EQ(t->GetPixels32()[1], kWhite);  // index y * width + x

    // A load and a save that both forgot to flip the rows would still agree with each other.
    // Reading the file with stb_image shows which row really comes first.
    EXPECT_EQ(TopRowOfFile(t->EncodeToPNG()), (std::vector<Color32>{kRed, kRed}));
    // The whole picture is smaller than one 8 x 8 JPEG block, so the green, blue and white rows
    // disturb the red one, and the tolerance has to be wide.
    for (const Color32& c : TopRowOfFile(t->EncodeToJPG(95))) EXPECT_LE(MaxChannelDiff(c, kRed), 40);
}

TEST(Texture2DFiles, JpegRoundTripIsCloseAndOpaque) {
    auto t = Texture2D::Create(48, 32, TextureFormat::RGBA32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) t->SetPixel(x, y, Color(x / 47.0f, y / 31.0f, 0.5f, 0.25f));
    }
    const std::vector<uint8_t> jpg = t->EncodeToJPG(90);
    ASSERT_GE(jpg.size(), 4u);
    // FF D8 is the start-of-image marker that opens every JPEG file.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto back = Texture2D::Create();
    ASSERT_TRUE(back->LoadImage(jpg));
    ASSERT_EQ(back->width(), 48);
    ASSERT_EQ(back->height(), 32);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            Color32 want = t->GetPixel32(x, y);
            want.a = 255;  // JPEG has no alpha
            const int d = MaxChannelDiff(back->GetPixel32(x, y), want);
            total += d;
            worst = std::max(worst, d);
        }
    }
    // Two bounds on the largest channel error of each pixel: the mean catches a slight shift over
    // the whole picture, the worst case a few badly wrong pixels that the mean would hide.
    EXPECT_LT(total / (48 * 32), 4.0);
    EXPECT_LT(worst, 24);
    // Lower quality gives a smaller file of the same picture.
    EXPECT_LT(t->EncodeToJPG(10).size(), jpg.size());
}

// Patches the first baseline frame header of a JPEG to claim another size.
std::string ForgeJpegSize(std::vector<uint8_t> jpg, uint16_t width, uint16_t height) {
    // Works on its own copy of the file. The bound keeps i + 8, the last byte patched, inside the
    // data.
    for (size_t i = 0; i + 9 < jpg.size(); ++i) {
        // After the two marker bytes come a two-byte length and one byte of precision, so the
        // height starts at offset 5 and the width at 7, both high byte first: 60000 is written as
        // EA 60.
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpg[i + 6] = static_cast<uint8_t>(height & 0xFF);
            jpg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpg[i + 8] = static_cast<uint8_t>(width & 0xFF);
            return AsString(jpg);
        }
    }
    ADD_FAILURE() << "no frame header";
    return {};
}

TEST(Texture2DFiles, BadDataIsRefusedAndLeavesTheTextureAlone) {
    const std::string goodPng = AsString(Pattern(16, 16, TextureFormat::RGBA32)->EncodeToPNG());
    const std::vector<uint8_t> goodJpg = Pattern(16, 16, TextureFormat::RGB24)->EncodeToJPG();
    std::string badZlib = goodPng;
    // Four bytes past the start of "IDAT" is the first byte of the chunk's data, the zlib header.
    // The low nibble of 0x7F is 15, and the chunk's CRC is not recomputed.
    badZlib[goodPng.find("IDAT") + 4] = 0x7F;  // the compression method nibble must be 8
    // A few rows of data behind headers that claim far more.
    const std::string fewRows(3 * 64, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* reasonPart;  // "" when any reason will do
    };
    // The two "limit" cases must be refused for their claimed size: 16000 x 16000 in RGB would
    // need 768,016,000 bytes of scanlines, and only 192 are there. A complaint about short data
    // would not do.
    const std::vector<Case> cases = {
        {"empty", "", "no picture data"},
        {"text", "this is not a picture at all", "not a PNG or JPEG"},
        {"png signature only", goodPng.substr(0, 8), ""},
        {"png cut in its data", goodPng.substr(0, goodPng.size() / 2), ""},
        {"png with a broken zlib header", badZlib, ""},
        {"png claiming 100000 x 100000", PngFile(100000, 100000, 2, fewRows), ""},
        {"png claiming 16000 x 16000", PngFile(16000, 16000, 2, fewRows), "limit"},
        {"png claiming 0 x 5", PngFile(0, 5, 2, fewRows), ""},
        {"jpeg claiming 60000 x 60000", ForgeJpegSize(goodJpg, 60000, 60000), ""},
        {"jpeg claiming 12000 x 12000", ForgeJpegSize(goodJpg, 12000, 12000), "limit"},
        {"jpeg header only", AsString(goodJpg).substr(0, 30), "JPEG"},
        {"jpeg cut in its scan data", AsString(goodJpg).substr(0, goodJpg.size() - 40), "truncated JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh texture for each case, of another size than the pictures, so that neither a
        // partial load nor an earlier case can go unnoticed.
        auto t = Pattern(3, 2, TextureFormat::RGBA32);
        const std::vector<Color32> before = t->GetPixels32();
        std::string error;
        EXPECT_FALSE(t->LoadImage(c.bytes, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_EQ(t->width(), 3);
        EXPECT_EQ(t->height(), 2);
        EXPECT_EQ(t->GetPixels32(), before);
    }
}

TEST(Texture2DPixels, CoordinatesOutsideFollowTheWrapMode) {
    auto t = Pattern(4, 3, TextureFormat::RGBA32);
    struct Case {
        TextureWrapMode mode;
        int x, y, wantX, wantY;
    };
    // On 4 x 3 texels, Repeat takes x = 9 to 1 and y = -4 to 2. The % operator alone would give -1
    // for -4 % 3, so negative coordinates need a correction. Clamp takes (100, -100) to (3, 0).
    const std::vector<Case> cases = {
        {TextureWrapMode::Repeat, -1, 0, 3, 0}, {TextureWrapMode::Repeat, 4, 3, 0, 0},
        {TextureWrapMode::Repeat, 9, -4, 1, 2}, {TextureWrapMode::Clamp, -1, 0, 0, 0},
        {TextureWrapMode::Clamp, 4, 3, 3, 2},   {TextureWrapMode::Clamp, 100, -100, 3, 0},
    };
    for (const Case& c : cases) {
        t->SetWrapMode(c.mode);
        EXPECT_EQ(t->GetPixel32(c.x, c.y), t->GetPixel32(c.wantX, c.wantY)) << c.x << "," << c.y;
    }
}

TEST(Texture2DPixels, BilinearSamplesBetweenTexelCentres) {
    // 2 x 2: bottom row black, white; top row red, blue.
    auto t = Texture2D::Create(2, 2, TextureFormat::RGBA32);
    t->SetPixel(0, 0, Color::black());
    t->SetPixel(1, 0, Color::white());
    t->SetPixel(0, 1, Color(1, 0, 0, 1));
    t->SetPixel(1, 1, Color(0, 0, 1, 1));
    t->SetWrapMode(TextureWrapMode::Clamp);
    struct Case {
        float u, v;
        Color want;
    };
    // Texel centres lie at (i + 0.5) / size, so u = 0.25 falls on column 0 and u = 0.5 halfway
    // between the columns. At (0.5, 0.5) the four colours are averaged: red 2/4, green 1/4, blue
    // 2/4.
    const std::vector<Case> cases = {
        {0.25f, 0.25f, Color::black()},               // texel (0, 0) centre
        {0.5f, 0.25f, Color(0.5f, 0.5f, 0.5f, 1)},    // between black and white
        {0.5f, 0.5f, Color(0.5f, 0.25f, 0.5f, 1)},    // all four
        {-3.0f, 0.0f, Color::black()},                // clamped
        {1.0f, 1.0f, Color(0, 0, 1, 1)},
        {NAN, INFINITY, Color::black()},              // no arithmetic on nonsense
    };
    for (const Case& c : cases) {
        const Color got = t->GetPixelBilinear(c.u, c.v);
        EXPECT_NEAR(got.r, c.want.r, 0.01f) << c.u << "," << c.v;
        EXPECT_NEAR(got.g, c.want.g, 0.01f) << c.u << "," << c.v;
        EXPECT_NEAR(got.b, c.want.b, 0.01f) << c.u << "," << c.v;
    }
    t->SetWrapMode(TextureWrapMode::Repeat);
    // u = 0 lies half a texel left of the first centre, so Repeat blends column 1 (white) with
    // column 0 (black) to 0.5.
    const Color wrapped = t->GetPixelBilinear(0.0f, 0.25f);  // halfway between the right and left edge
    EXPECT_NEAR(wrapped.r, 0.5f, 0.01f);
    // A float as large as 1e30 has no fractional part, so it must sample like 0. Converting it to
    // int before wrapping would be undefined.
    EXPECT_NEAR(t->GetPixelBilinear(1e30f, 0.25f).r, t->GetPixelBilinear(0.0f, 0.25f).r, 0.01f);
}

TEST(Texture2DPixels, WritesStayInsideAndRgb24IsOpaque) {
    auto t = Texture2D::Create(3, 2, TextureFormat::RGB24);
    const std::vector<Color32> before = t->GetPixels32();
    // Unlike reads, writes outside the texture do not follow the wrap mode: they are dropped.
    t->SetPixel(3, 0, Color::white());
    t->SetPixel(0, -1, Color::white());
    EXPECT_EQ(t->GetPixels32(), before);

    t->SetPixel(1, 1, Color(0.2f, 0.4f, 0.6f, 0.1f));
    // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153. The alpha of 0.1 is lost because RGB24 has
    // nowhere to keep it.
    EXPECT_EQ(t->GetPixel32(1, 1), Color32(51, 102, 153, 255));
    // Out-of-range channels clamp rather than wrap around.
    t->SetPixel(0, 0, Color(2.0f, -1.0f, NAN, 0));
    EXPECT_EQ(t->GetPixel32(0, 0), Color32(255, 0, 0, 255));
}

TEST(Texture2DPixels, BlocksAreReadAndWrittenRowByRowFromTheBottom) {
    auto t = Pattern(5, 4, TextureFormat::RGBA32);
    // The arguments are x, y, width and height. With three colours per row, index 3 starts the
    // second row, at (1, 3).
    const std::vector<Color> block = t->GetPixels(1, 2, 3, 2);
    ASSERT_EQ(block.size(), 6u);
    EXPECT_EQ(Color32::From(block[0]), t->GetPixel32(1, 2));
    EXPECT_EQ(Color32::From(block[2]), t->GetPixel32(3, 2));
    EXPECT_EQ(Color32::From(block[3]), t->GetPixel32(1, 3));

    EXPECT_TRUE(t->GetPixels(3, 0, 3, 1).empty());  // sticks out on the right
    EXPECT_TRUE(t->GetPixels(0, 0, 0, 1).empty());

    const std::vector<Color32> before = t->GetPixels32();
    // A 5 x 4 texture takes exactly 20 colours, so 19 and 21 are both refused, and so is a block
    // from column 4 that is two wide. Nothing may be written in part, as the comparison below
    // checks.
    EXPECT_FALSE(t->SetPixels(std::vector<Color>(19, Color::white())));
    EXPECT_FALSE(t->SetPixels(4, 0, 2, 1, std::vector<Color>(2, Color::white())));
    EXPECT_FALSE(t->SetPixels32(std::vector<Color32>(21)));
    EXPECT_EQ(t->GetPixels32(), before);

    ASSERT_TRUE(t->SetPixels(0, 3, 5, 1, std::vector<Color>(5, Color::white())));
    EXPECT_EQ(t->GetPixel32(4, 3), kWhite);
    // The pixel just below the block, at index 2 * 5 + 4 = 14, must keep its old value.
    EXPECT_EQ(t->GetPixel32(4, 2), before[2 * 5 + 4]);
}

TEST(Texture2DPixels, RawDataFollowsTheFormatsByteOrder) {
    struct Case {
        TextureFormat format;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {TextureFormat::RGB24, {10, 20, 30}},
        {TextureFormat::RGBA32, {10, 20, 30, 40}},
        {TextureFormat::ARGB32, {40, 10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(engine::ToString(c.format));
        auto t = Texture2D::Create(1, 1, c.format);
        t->SetPixel(0, 0, Color32(10, 20, 30, 40).ToColor());
        // Writing and reading raw bytes are checked separately against literal bytes, since a
        // wrong order used in both directions would cancel out in a round trip.
        EXPECT_EQ(t->GetRawTextureData(), c.bytes);
        auto u = Texture2D::Create(1, 1, c.format);
        ASSERT_TRUE(u->LoadRawTextureData(c.bytes));
        EXPECT_EQ(u->GetPixel32(0, 0), t->GetPixel32(0, 0));
        EXPECT_FALSE(u->LoadRawTextureData(std::vector<uint8_t>(c.bytes.size() + 1)));
    }
}

TEST(Texture2DLifecycle, SizesOutsideTheLimitsAreRefused) {
    struct Case {
        int w, h;
        bool ok;
    };
    const std::vector<Case> cases = {
        {1, 1, true},   {Texture2D::kMaxSide, 1, true}, {1, Texture2D::kMaxSide, true},
        {0, 1, false},  {1, 0, false},  {-5, 3, false}, {Texture2D::kMaxSide + 1, 1, false},
        {Texture2D::kMaxSide, Texture2D::kMaxSide, false},  // over the pixel budget
    };
    // Create and Reinitialize must agree on every size. A refused Reinitialize keeps the old
    // texture, hence the width of 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(Texture2D::Create(c.w, c.h) != nullptr, c.ok);
        auto t = Texture2D::Create(2, 2, TextureFormat::RGB24);
        EXPECT_EQ(t->Reinitialize(c.w, c.h), c.ok);
        EXPECT_EQ(t->width(), c.ok ? c.w : 2);
    }
}

TEST(Texture2DLifecycle, ReinitializeClearsApplyAndDestroy) {
    auto t = Pattern(4, 4, TextureFormat::RGBA32);
    // A newly filled texture counts as changed until Apply, and the next SetPixel marks it again.
    EXPECT_TRUE(t->dirty());
    t->Apply();
    EXPECT_FALSE(t->dirty());
    t->SetPixel(0, 0, Color::white());
    EXPECT_TRUE(t->dirty());

    ASSERT_TRUE(t->Resize(3, 5, TextureFormat::ARGB32));
    EXPECT_EQ(t->format(), TextureFormat::ARGB32);
    // A new size discards the old pixels instead of scaling or cropping them: all 3 * 5 texels
    // read as transparent black. RGB24 below reads as opaque black, having no alpha.
    EXPECT_EQ(t->GetPixels32(), std::vector<Color32>(15, Color32(0, 0, 0, 0)));
    ASSERT_TRUE(t->Reinitialize(2, 2, TextureFormat::RGB24));
    EXPECT_EQ(t->GetPixel32(1, 1), Color32(0, 0, 0, 255));

    // The test still holds its pointer, so the object can be called after it is destroyed. It must
    // then act as an empty texture, and even a pixel read returns zeros although there is no size
    // to wrap or clamp to.
    engine::Object::DestroyImmediate(t);
    EXPECT_TRUE(t->IsDestroyed());
    EXPECT_TRUE(t->empty());
    EXPECT_TRUE(t->GetPixels32().empty());
    EXPECT_TRUE(t->EncodeToPNG().empty());
    EXPECT_EQ(t->GetPixel32(0, 0), Color32(0, 0, 0, 0));
}

}  // namespace
