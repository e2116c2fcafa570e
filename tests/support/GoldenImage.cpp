/*
 * Compares a rendered frame with a stored PNG, pixel by pixel. MatchesGolden first settles the
 * case of a missing golden, then decodes the stored one and builds a diff picture while it counts
 * the pixels that disagree. With no difference it succeeds without writing anything. Otherwise the
 * environment variable decides between rewriting the golden and failing with three pictures saved
 * for inspection.
 */
#include "support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Only the exact value "1" counts; unset, empty or "true" leaves the goldens untouched.
bool UpdateRequested() {
    const char* value = std::getenv("ZORV_UPDATE_GOLDENS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns text for the failure message, so a picture that can't be saved shows up there and the
// mismatch is still reported.
std::string Write(const engine::Frame& frame, const std::string& path) {
    const auto saved = engine::SaveFramePng(frame, path);
    return saved ? path : "(not written: " + saved.message() + ")";
}

// The canvas takes the summed widths and the larger height, so frames of different sizes still
// fit.
engine::Frame SideBySide(const engine::Frame& left, const engine::Frame& right) {
    engine::Frame both = engine::Frame::Blank(left.width + right.width, std::max(left.height, right.height));
    for (int y = 0; y < both.height; ++y)
        for (int x = 0; x < both.width; ++x)
            both.Set(x, y, x < left.width ? left.At(x, y) : right.At(x - left.width, y));
    return both;
}

}  // namespace

std::string GoldenPath(const std::string& name) { return std::string(ZORV_GOLDEN_DIR) + "/" + name + ".png"; }
std::string GoldenDiffFolder() { return ZORV_GOLDEN_DIFF_DIR; }

::testing::AssertionResult MatchesGolden(const engine::Frame& actual, const std::string& name) {
    const std::string path = GoldenPath(name);
    if (!fs::exists(path)) {
        if (!UpdateRequested())
            return ::testing::AssertionFailure()
                   << "no golden " << path << "; run with ZORV_UPDATE_GOLDENS=1 to write it from this frame";
        const auto saved = engine::SaveFramePng(actual, path);
        if (!saved) return ::testing::AssertionFailure() << saved.message();
        return ::testing::AssertionSuccess() << "wrote the golden " << path;
    }
    const auto golden = engine::DecodeFramePng(ReadAll(path));
    // A golden that can't be decoded fails even when an update is requested; the rewrite below is
    // reached only after a comparison.
    if (!golden) return ::testing::AssertionFailure() << "the golden " << path << " is " << golden.message();

    int differing = 0;
    int largest = 0;
    // Covers the larger of both sizes in each direction, so that extra rows or columns are visited
    // too.
    engine::Frame diff = engine::Frame::Blank(std::max(golden->width, actual.width), std::max(golden->height, actual.height));
    for (int y = 0; y < diff.height; ++y) {
        for (int x = 0; x < diff.width; ++x) {
            const engine::Color32 g = golden->At(x, y);
            const engine::Color32 a = actual.At(x, y);
            // The pixel's difference is that of its worst channel: off by 2 in red and 5 in blue
            // gives 5.
            const int d = std::max({std::abs(g.r - a.r), std::abs(g.g - a.g), std::abs(g.b - a.b), std::abs(g.a - a.a)});
            // A pixel that only one picture has counts as differing by 255, whatever the colors
            // read. A 5x4 frame against a 4x4 golden thus has at least 4 differing pixels.
            const bool outside = x >= golden->width || y >= golden->height || x >= actual.width || y >= actual.height;
            if (d > 0 || outside) {
                ++differing;
                largest = std::max(largest, outside ? 255 : d);
                diff.Set(x, y, engine::Color32(255, 0, 0, 255));
            } else {
                // Matching pixels keep a quarter of their brightness, 200 becoming 50, so the red
                // ones stand out.
                diff.Set(x, y, engine::Color32(static_cast<uint8_t>(g.r / 4), static_cast<uint8_t>(g.g / 4),
                                               static_cast<uint8_t>(g.b / 4), 255));
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    if (UpdateRequested()) {
        const auto saved = engine::SaveFramePng(actual, path);
        if (!saved) return ::testing::AssertionFailure() << saved.message();
        return ::testing::AssertionSuccess() << "rewrote the golden " << path;
    }
    // An error here doesn't throw; if the folder is unusable, the picture writes below report it.
    std::error_code ec;
    fs::create_directories(GoldenDiffFolder(), ec);
    const std::string base = GoldenDiffFolder() + "/" + name;
    return ::testing::AssertionFailure()
           << "the frame differs from the golden " << path << ": " << differing << " pixels differ (of "
           << diff.width * diff.height << "), the largest channel difference is " << largest << "; golden "
           << golden->width << "x" << golden->height << ", actual " << actual.width << "x" << actual.height
           << "; wrote " << Write(actual, base + ".actual.png") << ", " << Write(diff, base + ".diff.png") << ", "
           << Write(SideBySide(*golden, actual), base + ".side.png");
}

}  // namespace testsupport
