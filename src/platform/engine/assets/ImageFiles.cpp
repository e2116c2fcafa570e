// ImageFiles: reading, writing, resampling and the max-size rule for picture files.
#include "platform/engine/assets/ImageFiles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/sys/ReplaceFile.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Returns false so that a caller can set the reason and leave in one statement; a null error drops
// the reason.
bool Fail(std::string* error, std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
}

// Sample window of one scaling: the result size, the size the whole picture is scaled to, and
// where the result lies inside that.
struct Plan {
    // When true, the sizes below stay 0 and must not be used.
    bool fits = false;
    int width = 0, height = 0;
    int scaledWidth = 0, scaledHeight = 0;
    int offsetX = 0, offsetY = 0;
};

// The product is taken in 64 bits so that large sides do not overflow, and division rounds down. A
// 4000 x 3 picture limited to 1000 gets height 3 * 1000 / 4000 = 0, raised to 1.
int ScaledSide(int64_t side, int64_t numerator, int64_t denominator) {
    return static_cast<int>(std::max<int64_t>(1, side * numerator / denominator));
}

// Needs positive sides and a positive limit, since it divides by the sides. Square example: 400 x
// 300 with limit 200 gives s = 200, scaled size 266 x 200 and offsetX (266 - 200) / 2 = 33.
Plan PlanFor(int w, int h, int maxSide, bool square) {
    Plan plan;
    if (square) {
        if (w == h && w <= maxSide) {
            plan.fits = true;
            return plan;
        }
        // Including w and h keeps the square from being enlarged: 300 x 100 with limit 200 gives s
        // = 100, and the middle 100 columns of 300 are kept.
        const int s = std::min({maxSide, w, h});
        plan.width = plan.height = s;
        if (h < w) {
            plan.scaledWidth = ScaledSide(w, s, h);
            plan.scaledHeight = s;
            plan.offsetX = (plan.scaledWidth - s) / 2;
        } else {
            plan.scaledWidth = s;
            plan.scaledHeight = ScaledSide(h, s, w);
            plan.offsetY = (plan.scaledHeight - s) / 2;
        }
        return plan;
    }
    if (w <= maxSide && h <= maxSide) {
        plan.fits = true;
        return plan;
    }
    // 4000 x 3000 with limit 1000 becomes 1000 x 750. Equal sides take the other branch, where
    // both come out as maxSide.
    if (h < w) {
        plan.width = maxSide;
        plan.height = ScaledSide(h, maxSide, w);
    } else {
        plan.width = ScaledSide(w, maxSide, h);
        plan.height = maxSide;
    }
    plan.scaledWidth = plan.width;
    plan.scaledHeight = plan.height;
    return plan;
}

}  // namespace

std::string ImageFiles::SiblingJpgPath(const std::string& path, const std::string& prefix) {
    const fs::path p(path);
    // stem() removes just the last extension, so "a.b.png" with prefix "_" becomes "_a.b.jpg".
    const std::string name = prefix + p.stem().string() + ".jpg";
    const fs::path folder = p.parent_path();
    return folder.empty() ? name : (folder / name).string();
}

bool ImageFiles::ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
    bytes.clear();
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    if (path.empty() || !fs::is_regular_file(path, ec)) return Fail(error, "no such file");
    // Opened at the end so that tellg gives the size, which is checked before any memory is taken;
    // seekg then returns to the start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return Fail(error, "cannot open the file");
    const std::streamoff size = in.tellg();
    if (size < 0) return Fail(error, "cannot tell the file's size");
    if (size > kMaxFileBytes) return Fail(error, "the file of " + std::to_string(size) + " bytes is too large for a picture");
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return Fail(error, "out of memory reading the file");
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after it was measured yields fewer bytes and is refused, with the partial
    // contents dropped. An empty file passes with 0 bytes, so callers check for that themselves.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        bytes.clear();
        return Fail(error, "read error");
    }
    return true;
}

// Not synced: a stored picture is made again from its source.
bool ImageFiles::WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    if (path.empty()) return Fail(error, "no output path");
    // A view, not a copy: bytes has to stay unchanged until the write returns.
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const sys::Result<> written = sys::ReplaceFileAtomically(path, content, sys::Durability::Cached);
    if (!written) return Fail(error, written.message());
    return true;
}

std::shared_ptr<Texture2D> ImageFiles::LoadTexture(const std::string& path, TextureFormat format, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes, error)) return nullptr;
    if (bytes.empty()) {
        Fail(error, "the file is empty");
        return nullptr;
    }
    auto texture = Texture2D::Create(format);
    texture->SetWrapMode(TextureWrapMode::Clamp);
    if (!texture->LoadImage(std::span<const uint8_t>(bytes), error)) return nullptr;
    texture->SetName(fs::path(path).stem().string());
    return texture;
}

std::vector<Color> ImageFiles::ResizePixels(const Texture2D& texture, int width, int height) {
    if (texture.empty() || !Texture2D::SizeAllowed(width, height)) return {};
    std::vector<Color> out;
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int j = 0; j < height; ++j) {
        // Dividing by the full height keeps v below 1: for height 4 the rows sample at 0, 0.25,
        // 0.5 and 0.75.
        const float v = static_cast<float>(j) / static_cast<float>(height);
        for (int i = 0; i < width; ++i) {
            out.push_back(texture.GetPixelBilinear(static_cast<float>(i) / static_cast<float>(width), v));
        }
    }
    return out;
}

AdjustedImage ImageFiles::AdjustImageMaxSize(const std::string& inPath, const std::string& outPath, int maxSide,
                                             bool square) {
    AdjustedImage result;
    auto fail = [&result](std::string why) {
        // Starts from a blank result, so a failure carries no path, bytes or size from an earlier
        // step.
        result = AdjustedImage{};
        result.error = std::move(why);
        return result;
    };
    // PlanFor relies on this check, as a limit of 0 would give a result without pixels.
    if (maxSide < 1) return fail("the size limit " + std::to_string(maxSide) + " is below 1 pixel");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadAll(inPath, bytes, &error)) return fail(error);
    if (bytes.empty()) return fail("the file is empty");

    try {
        const auto picture = Texture2D::Create(TextureFormat::RGB24);
        picture->SetWrapMode(TextureWrapMode::Clamp);
        if (!picture->LoadImage(std::span<const uint8_t>(bytes), &error)) return fail(error);

        const Plan plan = PlanFor(picture->width(), picture->height(), maxSide, square);
        // The input's own bytes are moved out, not encoded again, and nothing is written. That is
        // why an empty outPath is refused only further down.
        if (plan.fits) {
            result.ok = true;
            result.path = inPath;
            result.bytes = std::move(bytes);
            result.width = picture->width();
            result.height = picture->height();
            return result;
        }
        if (outPath.empty()) return fail("no output path for the scaled picture");

        std::vector<Color> colors;
        colors.reserve(static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height));
        const float sw = static_cast<float>(plan.scaledWidth);
        const float sh = static_cast<float>(plan.scaledHeight);
        for (int j = 0; j < plan.height; ++j) {
            // The scaled picture is never built; each result pixel is mapped straight to a
            // position in the source. In the 400 x 300 example, columns 0 to 199 sample u from
            // 33/266 to 232/266.
            const float v = std::clamp(static_cast<float>(j + plan.offsetY) / sh, 0.0f, 1.0f);
            for (int i = 0; i < plan.width; ++i) {
                const float u = std::clamp(static_cast<float>(i + plan.offsetX) / sw, 0.0f, 1.0f);
                colors.push_back(picture->GetPixelBilinear(u, v));
            }
        }
        const auto scaled = Texture2D::Create(plan.width, plan.height, TextureFormat::RGB24);
        if (!scaled || !scaled->SetPixels(colors)) return fail("cannot make the scaled picture");
        std::vector<uint8_t> jpg = scaled->EncodeToJPG();
        if (jpg.empty()) return fail("cannot encode the scaled picture as JPEG");
        // Written before ok is set, so a successful resized result has its file in place.
        if (!WriteAll(outPath, jpg, &error)) return fail(error);

        result.ok = true;
        result.resized = true;
        result.path = outPath;
        result.bytes = std::move(jpg);
        result.width = plan.width;
        result.height = plan.height;
        return result;
    } catch (const std::bad_alloc&) {
        return fail("out of memory scaling the picture");
    }
}

}  // namespace engine
