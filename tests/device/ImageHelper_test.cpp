/*
 * Checks the picture helper through real files and decoded pixels: shrinking and square-cropping
 * pictures on disk, loading and resampling textures, blending colours, and drawing QR codes with
 * an optional icon. Most pictures are painted by a function of the position counted from the top,
 * encoded, saved to a temporary folder and read back, so orientation is tested along with size and
 * colour. Codes are turned back into a grid of modules, whose fixed patterns are then checked.
 * Failures are expected to give an empty result and one logged error, which is why the tests
 * capture the console before they provoke one.
 */
#include "device/ImageHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/assets/Texture2D.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using engine::Color;
using engine::Color32;
using engine::Texture2D;
using engine::TextureFormat;
using testsupport::LogCapture;
using testsupport::LogSource;
namespace fs = std::filesystem;

// rfind with position 0 tries a match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A picture painted by a function of its top-first position, so expectations read like the file.
using Painter = std::function<Color32(int x, int yFromTop)>;

std::shared_ptr<Texture2D> Paint(int w, int h, const Painter& paint, TextureFormat format = TextureFormat::RGBA32) {
    auto t = Texture2D::Create(w, h, format);
    std::vector<Color32> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The pixel array starts with the bottom row, while the painter counts from the top, so row y
    // is painted as h - 1 - y: with h = 2 the first stored row is the painter's row 1. The colour
    // lookup below turns the position round in the same way.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = paint(x, h - 1 - y);
    }
    t->SetPixels32(px);
    return t;
}

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::shared_ptr<Texture2D> Decode(const std::vector<uint8_t>& bytes) {
    auto t = Texture2D::Create();
    std::string error;
    // EXPECT and not ASSERT, because a fatal gtest check can be used only in a function returning
    // void. After a failure the texture is still returned and the test goes on.
    EXPECT_TRUE(t->LoadImage(bytes, &error)) << error;
    return t;
}

// Colour at a top-first position.
Color32 At(const Texture2D& t, int x, int yFromTop) { return t.GetPixel32(x, t.height() - 1 - yFromTop); }

// Alpha is not compared. The tolerance absorbs the loss of JPEG encoding in the scaling tests and
// the rounding of blended colours in the icon test.
bool Near(Color32 a, Color32 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kWhite{255, 255, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    // The order in which a directory is listed is not specified, so the names are sorted to make
    // the comparisons below stable. An underscore sorts before the small letters, which puts
    // "_photo.jpg" first.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------
// AdjustImageMaxSize

TEST(ImageHelperAdjust, SizesFollowTheMaxSizeRule) {
    struct Case {
        int w, h, maxpix;
        bool square;
        int wantW, wantH;  // 0: passed through unchanged
    };
    // Without the square option the longer side is limited: 2000 x 1000 becomes 1024 x 512, and
    // exactly 1024 is still allowed. For 3000 x 2 the short side would be 2 * 1024 / 3000 = 0.68
    // and is held at 1. With the square option the shorter side counts and the rest is cut off; a
    // picture that is already square and within the limit is left alone.
    const std::vector<Case> cases = {
        {800, 600, 1024, false, 0, 0},       {2000, 1000, 1024, false, 1024, 512},
        {1000, 2000, 1024, false, 512, 1024}, {1024, 1024, 1024, false, 0, 0},
        {3000, 2, 1024, false, 1024, 1},      // never a side of 0 pixels
        {300, 400, 128, true, 128, 128},      {400, 300, 128, true, 128, 128},
        {100, 100, 128, true, 0, 0},          {200, 200, 128, true, 128, 128},
        {100, 60, 128, true, 60, 60},         // cropped to its shorter side, not scaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.maxpix) +
                     (c.square ? " square" : ""));
        testsupport::TempDir dir;
        const std::string in = (dir / "photo.jpg").string();
        const std::vector<uint8_t> source =
            Paint(c.w, c.h, [](int x, int y) { return Color32(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90, 255); })
                ->EncodeToJPG();
        Save(in, source);
        // The output goes into the same folder as the input, so a single folder listing shows both
        // the result and anything left behind.
        const std::string wantOut = engine::ImageFiles::SiblingJpgPath(in, "_");
        std::string out = wantOut;

        // The path is an in-out argument. It comes back as the input path if the picture needed no
        // change, stays as given if a new file was written, and is emptied on failure.
        const std::vector<uint8_t> bytes = ImageHelper::AdjustImageMaxSize(in, out, c.maxpix, c.square);
        ASSERT_FALSE(bytes.empty());
        if (c.wantW == 0) {
            EXPECT_EQ(out, in);
            // The returned bytes are those of the file itself and not a new encoding, which would
            // lose quality for nothing. The folder check below shows that no second file was
            // written.
            EXPECT_EQ(bytes, source);
            EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"photo.jpg"});
            continue;
        }
        EXPECT_EQ(out, wantOut);
        EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"_photo.jpg", "photo.jpg"}));  // no temporaries left
        const std::string onDisk = testsupport::ReadFile(out);
        // The caller gets the same bytes that were written, so it can use them without reading the
        // file again.
        EXPECT_EQ(std::vector<uint8_t>(onDisk.begin(), onDisk.end()), bytes);
        auto result = Decode(bytes);
        EXPECT_EQ(result->width(), c.wantW);
        EXPECT_EQ(result->height(), c.wantH);
    }
}

TEST(ImageHelperAdjust, ScalingKeepsTheWholePictureUpright) {
    testsupport::TempDir dir;
    // The file gets JPEG bytes below although its name ends in .png, so loading has to go by the
    // contents and not by the extension.
    const std::string in = (dir / "wide.png").string();
    // Quadrants, top-first: red | green over blue | white.
    Save(in, Paint(2000, 1000, [](int x, int y) {
                 if (y < 500) return x < 1000 ? kRed : kGreen;
                 return x < 1000 ? kBlue : kWhite;
             })->EncodeToJPG(95));
    std::string out = (dir / "_wide.jpg").string();
    auto result = Decode(ImageHelper::AdjustImageMaxSize(in, out, 1024, false));
    ASSERT_EQ(result->width(), 1024);
    ASSERT_EQ(result->height(), 512);
    // The four points lie 10 pixels in from the corners of the 1024 x 512 result: 1013 = 1023 - 10
    // and 501 = 511 - 10. A picture turned upside down would swap red with blue, and a cropped one
    // would lose some of the colours. The wide tolerance allows for two lossy encodings, the
    // input's and the output's.
    EXPECT_TRUE(Near(At(*result, 10, 10), kRed, 24));
    EXPECT_TRUE(Near(At(*result, 1013, 10), kGreen, 24));
    EXPECT_TRUE(Near(At(*result, 10, 501), kBlue, 24));
    EXPECT_TRUE(Near(At(*result, 1013, 501), kWhite, 24));
}

TEST(ImageHelperAdjust, SquareCropsKeepTheCentre) {
    // Bands of blue at both ends of the longer side, green between; the centred square (scaled
    // 300 x 400 -> 128 x 170, offset 21) lies wholly in the green.
    struct Case {
        int w, h;
        bool bandsAcrossX;
    };
    // The same picture once upright and once lying on its side, so that the crop is tested along
    // both axes.
    for (const Case& c : {Case{300, 400, false}, Case{400, 300, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        testsupport::TempDir dir;
        const std::string in = (dir / "p.png").string();
        Save(in, Paint(c.w, c.h, [&c](int x, int y) {
                     const int along = c.bandsAcrossX ? x : y;
                     const int length = c.bandsAcrossX ? c.w : c.h;
                     // The bands of 40 pixels shrink to about 17 at the scale of 128 / 300. That
                     // is less than the offset of 21, so a centred crop shows none of them, while
                     // a crop taken from either end would.
                     return along < 40 || along >= length - 40 ? kBlue : kGreen;
                 })->EncodeToPNG());
        std::string out = (dir / "__p.jpg").string();
        auto result = Decode(ImageHelper::AdjustImageMaxSize(in, out, 128, true));
        ASSERT_EQ(result->width(), 128);
        ASSERT_EQ(result->height(), 128);
        // The corners are where a shifted crop would show blue first; the middle confirms that the
        // square is filled.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{127, 0}, std::pair{0, 127}, std::pair{127, 127}, std::pair{64, 64}}) {
            EXPECT_TRUE(Near(At(*result, x, y), kGreen, 8)) << x << "," << y;
        }
    }
}

TEST(ImageHelperAdjust, UnreadablePicturesGiveNothing) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> png = Paint(64, 64, [](int x, int) { return x < 32 ? kRed : kBlue; })->EncodeToPNG();
    // A real picture of 2 x 2 whose header is changed to claim 16,776,962 pixels a side. Reserving
    // memory by the header alone would mean room for about 2.8e14 pixels, so the size has to be
    // checked before anything is allocated.
    std::vector<uint8_t> forged = Paint(2, 2, [](int, int) { return kRed; })->EncodeToPNG();
    forged[16] = forged[20] = 0x00;  // IHDR width and height: 0x00FFFFxx, far over the limits
    forged[17] = forged[21] = 0xFF;
    forged[18] = forged[22] = 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool write;  // false: no file at all
        int maxpix;
    };
    // The truncated picture gets a limit of 16, below its 64 pixels a side, so it would have to be
    // scaled and its missing pixel data is really needed. The last case is a sound picture with a
    // limit that leaves no room for any pixel, and it fails in the same way.
    const std::vector<Case> cases = {
        {"missing", {}, false, 1024},
        {"empty", {}, true, 1024},
        {"not a picture", {'h', 'e', 'l', 'l', 'o'}, true, 1024},
        {"truncated", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), true, 16},
        {"forged size", forged, true, 1024},
        {"size limit 0", png, true, 0},
    };
    LogCapture errors{LogSource::Console};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = (dir / (std::string(c.name) + ".png")).string();
        if (c.write) Save(in, c.bytes);
        // Set to a real path before the call, so the empty string checked afterwards must come
        // from the call.
        std::string out = (dir / "_out.jpg").string();
        EXPECT_TRUE(ImageHelper::AdjustImageMaxSize(in, out, c.maxpix, false).empty());
        EXPECT_EQ(out, "");
        // Take also empties the capture, so the count of one below belongs to this case alone.
        const std::vector<std::string> logged = errors.Take(LogCapture::kError);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(StartsWith(logged[0], "Load Image Fail:" + in)) << logged[0];
        EXPECT_FALSE(fs::exists(dir / "_out.jpg"));
    }
}

TEST(ImageHelperAdjust, AFailedWriteLeavesNothingBehind) {
    testsupport::TempDir dir;
    const std::string in = (dir / "big.png").string();
    Save(in, Paint(300, 200, [](int, int) { return kGreen; })->EncodeToPNG());
    LogCapture errors{LogSource::Console};
    // Reading and scaling succeed here; the failure comes from the output folder, which does not
    // exist. The folder listing below shows that it is not created and that no temporary file
    // stays behind.
    std::string out = (dir / "missing-folder" / "_big.jpg").string();
    EXPECT_TRUE(ImageHelper::AdjustImageMaxSize(in, out, 100, false).empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors.Take(LogCapture::kError).size(), 1u);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"big.png"});

    // An existing output is replaced as a whole.
    out = (dir / "_big.jpg").string();
    // The path was emptied by the failed call, so it is set again, this time to a file that
    // already exists. Comparing the whole file with the returned bytes would reveal a remainder of
    // the old text.
    testsupport::WriteFile(out, "old contents");
    const std::vector<uint8_t> bytes = ImageHelper::AdjustImageMaxSize(in, out, 100, false);
    ASSERT_FALSE(bytes.empty());
    const std::string onDisk = testsupport::ReadFile(out);
    EXPECT_EQ(std::vector<uint8_t>(onDisk.begin(), onDisk.end()), bytes);
}

TEST(ImageHelperAdjust, SiblingNamesAreMadeInThePicturesFolder) {
    // The prefix goes before the file name and not before the path. Only the last extension is
    // replaced, so "a.b.jpeg" keeps its "a.b", and a name without folder or extension works too.
    EXPECT_EQ(engine::ImageFiles::SiblingJpgPath("/data/Temp/IMG_01.png", "_"), "/data/Temp/_IMG_01.jpg");
    EXPECT_EQ(engine::ImageFiles::SiblingJpgPath("/data/Temp/a.b.jpeg", "__"), "/data/Temp/__a.b.jpg");
    EXPECT_EQ(engine::ImageFiles::SiblingJpgPath("photo", "_"), "_photo.jpg");
}

// ---------------------------------------------------------------------------------------------
// GetTexture, GetResizePixels, AlphaBlend

TEST(ImageHelperTexture, LoadsWithOrWithoutAlpha) {
    testsupport::TempDir dir;
    const std::string path = (dir / "LaunchImg.png").string();
    // PNG stores alpha without loss, so the exact value can be checked: column 2 has 2 * 60 = 120.
    Save(path, Paint(4, 2, [](int x, int) { return Color32(200, 100, 50, static_cast<uint8_t>(x * 60)); })->EncodeToPNG());

    auto withAlpha = ImageHelper::GetTexture(path, true);
    ASSERT_NE(withAlpha, nullptr);
    EXPECT_EQ(withAlpha->format(), TextureFormat::RGBA32);
    EXPECT_EQ(withAlpha->wrapMode(), engine::TextureWrapMode::Clamp);
    EXPECT_EQ(At(*withAlpha, 2, 0), Color32(200, 100, 50, 120));

    // The 0 converts to false, the same request as in a call without alpha. The format then has no
    // alpha channel, so the pixel that was stored with 120 reads back as 255.
    auto opaque = ImageHelper::GetTexture(path, 0);  // as the start-up calls it
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->format(), TextureFormat::RGB24);
    EXPECT_EQ(At(*opaque, 2, 0), Color32(200, 100, 50, 255));
}

TEST(ImageHelperTexture, UnreadableFilesGiveNoTexture) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "empty.png", "");
    testsupport::WriteFile(dir / "junk.png", std::string(1000, '\x42'));
    // A path that exists but cannot be read as a file, unlike the missing one. It must end in the
    // same single error.
    fs::create_directory(dir / "folder.png");
    LogCapture errors{LogSource::Console};
    for (const char* name : {"missing.png", "empty.png", "junk.png", "folder.png"}) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(ImageHelper::GetTexture(path, false), nullptr) << name;
        const std::vector<std::string> logged = errors.Take(LogCapture::kError);
        ASSERT_EQ(logged.size(), 1u) << name;
        EXPECT_TRUE(StartsWith(logged[0], "Load Image Fail:" + path)) << logged[0];
    }
}

TEST(ImageHelperTexture, ResizePixelsSamplesAtIOverWidth) {
    // Black | white, clamped: samples at u = 0, 1/4, 2/4, 3/4 fall at texel positions -0.5, 0, 0.5, 1.
    auto row = Texture2D::Create(2, 1, TextureFormat::RGB24);
    row->SetPixel(1, 0, Color::white());
    // Clamping matters for the first sample, at texel position -0.5. If the texture repeated, that
    // sample would mix in the white pixel from the other edge and give 0.5 instead of 0.
    row->SetWrapMode(engine::TextureWrapMode::Clamp);
    auto column = Texture2D::Create(1, 2, TextureFormat::RGB24);
    column->SetPixel(0, 1, Color::white());
    column->SetWrapMode(engine::TextureWrapMode::Clamp);
    // A position is u * 2 - 0.5. For u = 2/4 that is 0.5, halfway between the black and the white
    // texel, hence 0.5; for u = 3/4 it is 1, the white texel itself.
    const std::vector<float> want = {0.0f, 0.0f, 0.5f, 1.0f};
    // The same four samples along x and then along y, so exchanging width and height would be
    // noticed.
    for (const auto& [texture, w, h] : {std::tuple{row, 4, 1}, std::tuple{column, 1, 4}}) {
        const std::vector<Color> got = ImageHelper::GetResizePixels(texture, w, h);
        ASSERT_EQ(got.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k].r, want[k], 0.01f) << w << "x" << h << " at " << k;
            EXPECT_NEAR(got[k].a, 1.0f, 0.01f);
        }
    }

    LogCapture errors{LogSource::Console};
    EXPECT_TRUE(ImageHelper::GetResizePixels(nullptr, 4, 4).empty());
    EXPECT_TRUE(ImageHelper::GetResizePixels(row, 0, 4).empty());
    // 100000 x 100000 is 10,000,000,000 pixels; the request is refused instead of attempted.
    EXPECT_TRUE(ImageHelper::GetResizePixels(row, 100000, 100000).empty());
    // The shared pointer stays non-null after this, so a check for null alone would not notice
    // that the texture is gone.
    engine::Object::DestroyImmediate(column);
    EXPECT_TRUE(ImageHelper::GetResizePixels(column, 4, 4).empty());
    // One message for each of the four refused calls: no texture, a width of 0, too large a size
    // and a destroyed texture.
    EXPECT_EQ(errors.Take(LogCapture::kError).size(), 4u);
}

TEST(ImageHelperTexture, AlphaBlendMixesEveryChannel) {
    struct Case {
        Color bg, front, want;
    };
    // Each channel becomes bg * (1 - a) + front * a with the front's alpha a, and alpha is treated
    // like a colour. In the first row red is 0.2 * 0.75 + 1 * 0.25 = 0.4 and alpha is 1 * 0.75 +
    // 0.25 * 0.25 = 0.8125. An alpha of 0 leaves the background as it was, and 1 replaces it.
    const std::vector<Case> cases = {
        {Color(0.2f, 0.4f, 0.6f, 1.0f), Color(1, 0, 0, 0.25f), Color(0.4f, 0.3f, 0.45f, 0.8125f)},
        {Color(0.2f, 0.4f, 0.6f, 1.0f), Color(1, 1, 1, 0.0f), Color(0.2f, 0.4f, 0.6f, 1.0f)},
        {Color(0.2f, 0.4f, 0.6f, 0.5f), Color(0, 1, 0, 1.0f), Color(0, 1, 0, 1.0f)},
        {Color(1, 1, 1, 1), Color(0, 0, 0, 0.5f), Color(0.5f, 0.5f, 0.5f, 0.75f)},
    };
    std::vector<Color> bg, front;
    for (const Case& c : cases) {
        bg.push_back(c.bg);
        front.push_back(c.front);
    }
    // The result is written into the first argument; the front stays unchanged.
    ImageHelper::AlphaBlend(bg, front);
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_NEAR(bg[k].r, cases[k].want.r, 1e-5f) << k;
        EXPECT_NEAR(bg[k].g, cases[k].want.g, 1e-5f) << k;
        EXPECT_NEAR(bg[k].b, cases[k].want.b, 1e-5f) << k;
        EXPECT_NEAR(bg[k].a, cases[k].want.a, 1e-5f) << k;
    }

    // Different lengths: logged, the common part blended, nothing read or written past it.
    LogCapture errors{LogSource::Console};
    std::vector<Color> shortBg(2, Color(1, 1, 1, 1));
    ImageHelper::AlphaBlend(shortBg, std::vector<Color>(5, Color(0, 0, 0, 1)));
    EXPECT_EQ(shortBg, std::vector<Color>(2, Color(0, 0, 0, 1)));
    std::vector<Color> longBg(3, Color(1, 1, 1, 1));
    // The front covers one pixel of three, so the other two must keep their white.
    ImageHelper::AlphaBlend(longBg, std::vector<Color>(1, Color(0, 0, 0, 1)));
    EXPECT_EQ(longBg, (std::vector<Color>{Color(0, 0, 0, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1)}));
    EXPECT_EQ(errors.Take(LogCapture::kError).size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// QR codes

// The module grid of a rendered code, read back from the texture (top row first).
struct QrGrid {
    // The padding and module size are in pixels; modules is the number of modules along one side.
    // They stay 0 where the reading found nothing.
    int padding = 0, moduleSize = 0, modules = 0;
    std::vector<std::vector<bool>> dark;
};

// An exact match, so a module tinted by an icon does not count as dark.
bool IsBlack(Color32 c) { return c == kBlack; }

// Walks down the diagonal to the first black pixel, the corner of the top-left finder, and then
// measures the black run to its right. For "HELLO" at 210 pixels the padding is 0 and the run is
// 70, so a module has 10 pixels and a side 21 modules. It relies on an untouched top-left finder
// and on equal padding on both sides.
QrGrid ReadGrid(const Texture2D& t) {
    QrGrid g;
    const int side = t.width();
    while (g.padding < side && !IsBlack(At(t, g.padding, g.padding))) ++g.padding;
    int run = 0;
    while (g.padding + run < side && IsBlack(At(t, g.padding + run, g.padding))) ++run;
    g.moduleSize = run / 7;  // the finder's top edge is 7 modules
    // Without any black pixel the run is 0, and returning here avoids a division by zero. The
    // caller has to check the module size before it uses the grid.
    if (g.moduleSize == 0) return g;
    g.modules = (side - 2 * g.padding) / g.moduleSize;
    g.dark.assign(g.modules, std::vector<bool>(g.modules));
    for (int my = 0; my < g.modules; ++my) {
        for (int mx = 0; mx < g.modules; ++mx) {
            // Sampled at the middle of the module, away from its edges.
            g.dark[my][mx] = IsBlack(At(t, g.padding + mx * g.moduleSize + g.moduleSize / 2,
                                        g.padding + my * g.moduleSize + g.moduleSize / 2));
        }
    }
    return g;
}

// A finder pattern (7 x 7: dark ring, light ring, dark 3 x 3 centre) with its top-left module at (x, y).
bool FinderAt(const QrGrid& g, int x, int y) {
    for (int dy = 0; dy < 7; ++dy) {
        for (int dx = 0; dx < 7; ++dx) {
            // The distance from the centre, taken as the larger of the two offsets, numbers the
            // square rings: 0 and 1 form the dark centre, 2 is the light ring and 3 the dark outer
            // one. The caller must leave 7 modules of room in both directions, as the indices are
            // not checked.
            const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
            if (g.dark[y + dy][x + dx] != (ring != 2)) return false;
        }
    }
    return true;
}

// The fatal checks leave this function but not the test that called it. Their order matters: the
// module size must be above 0 before it divides, and at least 21 modules must exist before the
// fixed patterns are looked up.
void ExpectWellFormedCode(const Texture2D& t, int wantModules) {
    ASSERT_EQ(t.width(), t.height());
    const QrGrid g = ReadGrid(t);
    ASSERT_GT(g.moduleSize, 0);
    EXPECT_EQ(g.modules, wantModules);
    ASSERT_GE(g.modules, 21);
    // A code has 17 + 4 * version modules a side: 21 for version 1, 25 for version 2 and 29 for
    // version 3.
    EXPECT_EQ((g.modules - 17) % 4, 0);
    const int n = g.modules;
    EXPECT_TRUE(FinderAt(g, 0, 0));
    EXPECT_TRUE(FinderAt(g, n - 7, 0));
    EXPECT_TRUE(FinderAt(g, 0, n - 7));
    // The corner without a finder is what tells a reader which way up the code is, so a mirrored
    // or turned picture fails here.
    EXPECT_FALSE(FinderAt(g, n - 7, n - 7));
    for (int k = 0; k < 8; ++k) {  // light separators
        EXPECT_FALSE(g.dark[7][k]);
        EXPECT_FALSE(g.dark[k][7]);
        EXPECT_FALSE(g.dark[7][n - 1 - k]);
        EXPECT_FALSE(g.dark[n - 1 - k][7]);
    }
    // The row and column with index 6 alternate between the finders, dark at even positions. One
    // lost or doubled module would put the rest out of step.
    for (int k = 8; k < n - 8; ++k) {  // timing patterns
        EXPECT_EQ(g.dark[6][k], k % 2 == 0) << k;
        EXPECT_EQ(g.dark[k][6], k % 2 == 0) << k;
    }
    // Whole-pixel modules: every pixel is black or white and equals its module; the border is white.
    for (int y = 0; y < t.height(); ++y) {
        for (int x = 0; x < t.width(); ++x) {
            const Color32 c = At(t, x, y);
            const int mx = (x - g.padding) / g.moduleSize, my = (y - g.padding) / g.moduleSize;
            // The comparison with the padding is needed because integer division rounds towards
            // zero: with a padding of 9 and modules of 8 pixels, x = 5 gives -4 / 8 = 0 and would
            // pass for the first module. This test also keeps the grid lookup in the next line
            // within range.
            const bool inside = x >= g.padding && y >= g.padding && mx < n && my < n;
            const bool wantDark = inside && g.dark[my][mx];
            if (c != (wantDark ? kBlack : kWhite)) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                // Stops at the first wrong pixel, as one misplaced module would otherwise report a
                // failure for each of its pixels.
                return;
            }
        }
    }
}

TEST(ImageHelperQr, CodesAreSquareWithFinderPatternsAtThreeCorners) {
    struct Case {
        const char* content;
        int size;
        int wantSide, wantModules, wantPadding;
    };
    // A module gets the largest whole number of pixels that fits: 250 / 29 gives 8, the code takes
    // 232, and the remaining 18 are split into 9 on either side. At size 5 not even one pixel a
    // module fits, so the texture grows to 21 instead of losing modules.
    const std::vector<Case> cases = {
        {"HELLO", 210, 210, 21, 0},                              // 10 pixels a module exactly
        {"https://zorv.example/room/42?invite=1", 250, 250, 29, 9},  // 8 a module, centred
        {"HELLO", 5, 21, 21, 0},                                 // too small: one pixel a module
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " @" + std::to_string(c.size));
        auto t = ImageHelper::GetQRCodeImg(c.content, c.size, nullptr, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format(), TextureFormat::RGB24);
        EXPECT_FALSE(t->dirty());
        ASSERT_EQ(t->width(), c.wantSide);
        ExpectWellFormedCode(*t, c.wantModules);
        EXPECT_EQ(ReadGrid(*t).padding, c.wantPadding);
    }
}

TEST(ImageHelperQr, TheIconIsBlendedIntoTheCentre) {
    // 20 bytes: version 2 at the lowest correction level, version 3 at the highest.
    const std::string content = "zorv://friend/123456";
    auto plain = ImageHelper::GetQRCodeImg(content, 250, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    // Reference without an icon: 25 modules, against the 29 found further down for the same text
    // with one.
    ExpectWellFormedCode(*plain, 25);

    auto icon = Texture2D::Create(8, 8, TextureFormat::RGBA32);
    // Half-transparent, so that the module underneath still shows and the blending can be told
    // from a plain copy.
    icon->SetPixels(std::vector<Color>(64, Color(1, 0, 0, 0.5f)));
    auto t = ImageHelper::GetQRCodeImg(content, 250, icon, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width(), 250);
    // iconsize 0: 50 x 50 at (100, 100), half-transparent red over black or white modules.
    const Color32 overWhite(255, 128, 128, 255), overBlack(128, 0, 0, 255);
    // The window reaches 10 pixels beyond the icon on every side, so an icon drawn too large or a
    // little off its place is found as well. Inside, half of red over white gives 255, 128, 128
    // and over black 128, 0, 0; outside, only pure black and white may occur.
    for (int y = 90; y < 160; ++y) {
        for (int x = 90; x < 160; ++x) {
            const Color32 c = t->GetPixel32(x, y);
            const bool inIcon = x >= 100 && x < 150 && y >= 100 && y < 150;
            const bool ok = inIcon ? (Near(c, overWhite, 1) || Near(c, overBlack, 1)) : (c == kWhite || c == kBlack);
            if (!ok) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return;
            }
        }
    }
    // Outside the icon the code is intact and carries more error correction for it.
    const QrGrid g = ReadGrid(*t);
    // The full pattern check cannot be used here, because it demands pure black or white pixels
    // and the icon has tinted some. The finders lie outside the icon, so they are checked one by
    // one.
    EXPECT_EQ(g.modules, 29);
    EXPECT_TRUE(FinderAt(g, 0, 0));
    EXPECT_TRUE(FinderAt(g, g.modules - 7, 0));
    EXPECT_TRUE(FinderAt(g, 0, g.modules - 7));

    // An explicit icon size, and one larger than the code.
    auto small = ImageHelper::GetQRCodeImg(content, 250, icon, 30);
    ASSERT_NE(small, nullptr);
    // A size of 30 starts at (250 - 30) / 2 = 110, so pixel 110 is the first one inside, and 109
    // in the next line is the last one outside.
    EXPECT_TRUE(Near(small->GetPixel32(110, 110), overWhite, 1) || Near(small->GetPixel32(110, 110), overBlack, 1));
    EXPECT_TRUE(small->GetPixel32(109, 125) == kWhite || small->GetPixel32(109, 125) == kBlack);
    auto covered = ImageHelper::GetQRCodeImg(content, 100, icon, 1000);
    ASSERT_NE(covered, nullptr);
    // The corner pixel is far from the centre, so its tint shows that an icon larger than the code
    // is cut down to cover the whole texture.
    EXPECT_TRUE(Near(covered->GetPixel32(0, 0), overWhite, 1) || Near(covered->GetPixel32(0, 0), overBlack, 1));
}

TEST(ImageHelperQr, BadRequestsGiveNoTexture) {
    LogCapture errors{LogSource::Console};
    EXPECT_EQ(ImageHelper::GetQRCodeImg("", 200, nullptr, 0), nullptr);
    EXPECT_EQ(ImageHelper::GetQRCodeImg("HELLO", 0, nullptr, 0), nullptr);
    EXPECT_EQ(ImageHelper::GetQRCodeImg("HELLO", -3, nullptr, 0), nullptr);
    EXPECT_EQ(ImageHelper::GetQRCodeImg("HELLO", 100000, nullptr, 0), nullptr);
    EXPECT_EQ(ImageHelper::GetQRCodeImg(std::string(3000, 'x'), 200, nullptr, 0), nullptr);  // over 2953 bytes
    const std::vector<std::string> logged = errors.Take(LogCapture::kError);
    ASSERT_EQ(logged.size(), 5u);
    // The messages are in the order of the calls, so the last one belongs to the text of 3000
    // bytes.
    EXPECT_NE(logged[4].find("too long"), std::string::npos) << logged[4];

    // A destroyed icon counts as none.
    auto icon = Texture2D::Create(4, 4, TextureFormat::RGBA32);
    icon->SetPixels(std::vector<Color>(16, Color(1, 0, 0, 1)));
    engine::Object::DestroyImmediate(icon);
    // If the destroyed icon were still used, its opaque red would leave pixels that are neither
    // black nor white, and the full pattern check would report them.
    auto t = ImageHelper::GetQRCodeImg("HELLO", 210, icon, 0);
    ASSERT_NE(t, nullptr);
    ExpectWellFormedCode(*t, 21);
}

// ---------------------------------------------------------------------------------------------

TEST(ImageHelperThreads, WorkOnSeveralThreadsAtOnce) {
    testsupport::TempDir dir;
    constexpr int kThreads = 4;
    for (int k = 0; k < kThreads; ++k) {
        Save(dir / ("p" + std::to_string(k) + ".png"),
             Paint(300 + k * 10, 200, [k](int x, int) { return x < 150 ? kRed : (k % 2 ? kBlue : kGreen); })->EncodeToPNG());
    }
    // Both vectors get their full size before the threads start. Each thread then writes to its
    // own element, so no lock is needed and nothing is moved while they run.
    std::vector<std::vector<uint8_t>> results(kThreads);
    std::vector<int> qrSides(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        // k is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, k] {
            const std::string in = (dir / ("p" + std::to_string(k) + ".png")).string();
            std::string out = engine::ImageFiles::SiblingJpgPath(in, "_");
            // Odd numbers ask for the square crop, so both ways through the function run at the
            // same time.
            results[k] = ImageHelper::AdjustImageMaxSize(in, out, 128, k % 2 == 1);
            auto qr = ImageHelper::GetQRCodeImg("thread " + std::to_string(k), 100, nullptr, 0);
            // A missing code is stored as 0 and left for the checks on the test's own thread,
            // after the join.
            qrSides[k] = qr ? qr->width() : 0;
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) {
        ASSERT_FALSE(results[k].empty()) << k;
        auto t = Decode(results[k]);
        EXPECT_EQ(t->width(), 128) << k;
        // The pictures have different widths, so a mix-up between threads changes the height. For
        // k = 0 it is 200 * 128 / 300 = 85, and for k = 2 it is 200 * 128 / 320 = 80.
        EXPECT_EQ(t->height(), k % 2 == 1 ? 128 : 200 * 128 / (300 + k * 10)) << k;
        EXPECT_EQ(qrSides[k], 100);
    }
}

}  // namespace
