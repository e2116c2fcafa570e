// Texture2D: pixel access, bilinear sampling, PNG/JPEG decoding and encoding.
//
// The image decoder and encoder are compiled here, once for the whole program: PNG and JPEG only,
// from memory only, and with their own size ceiling set to ours as a second guard. They come from a
// system include folder, so our warning flags do not apply to them.
#include "platform/engine/assets/Texture2D.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/engine/core/Console.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The decoder reads these settings while it is being included, so they must stay above the
// include.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace engine {

// Changing only one of the two limits stops the build. Otherwise the decoder could refuse sizes
// that SizeAllowed accepts, or the reverse.
static_assert(STBI_MAX_DIMENSIONS == Texture2D::kMaxSide, "the decoder's ceiling must match ours");

const char* ToString(TextureFormat format) {
    switch (format) {
        case TextureFormat::RGB24: return "RGB24";
        case TextureFormat::RGBA32: return "RGBA32";
        case TextureFormat::ARGB32: return "ARGB32";
    }
    return "Unknown";
}

namespace {

// Transparent black: what GetPixel32 gives for an empty texture and what a new texture with alpha
// is filled with.
constexpr Color32 kClear32{0, 0, 0, 0};

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

enum class PictureKind { None, Png, Jpeg };

// Looks at the leading bytes only, each time after a length test, so short data is not read past
// its end. LoadImage turns None away before the decoder sees the data.
PictureKind KindOf(std::span<const uint8_t> data) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= sizeof kPng && std::memcmp(data.data(), kPng, sizeof kPng) == 0) return PictureKind::Png;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureKind::Jpeg;
    return PictureKind::None;
}

// The decoder's own words, as " (reason)". It tries JPEG before PNG, so after a JPEG failure its
// last reason is the PNG test's and says nothing about the file.
std::string DecoderReason(PictureKind kind) {
    const char* reason = stbi_failure_reason();
    if (kind != PictureKind::Png || reason == nullptr) return {};
    return std::string(" (") + reason + ")";
}

// Memory from the decoder has to go back through its own free function. As a unique_ptr deleter
// this covers the early returns and exceptions in LoadImage as well.
struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// The encoder may deliver its output in several pieces. Each is appended to the vector that was
// passed as context, so the pieces must arrive in file order.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Texture2D::Texture2D(TextureFormat format, PassKey) : Object("Texture2D"), format_(format) {}

std::shared_ptr<Texture2D> Texture2D::Create(TextureFormat format) {
    return std::make_shared<Texture2D>(format, PassKey{});
}

// Returns null when Reinitialize refuses the size or runs out of memory; the reason has then been
// logged there.
std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, TextureFormat format) {
    auto texture = Create(format);
    if (!texture->Reinitialize(width, height, format)) return nullptr;
    texture->Apply();
    return texture;
}

void Texture2D::OnDestroyObject() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // With both sides at 0, SetPixel and the block calls refuse all coordinates.
    std::vector<Color32>().swap(pixels_);
    width_ = 0;
    height_ = 0;
    dirty_ = false;
}

// The sides are tested before the area, so the product is at most 16384 * 16384 = 268435456, and
// the 64-bit type holds it easily.
bool Texture2D::SizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// Needs a width of at least 1, since x % 0 is undefined; callers test empty() first. The remainder
// takes the sign of x, hence the correction: with width 4, -1 repeats to 3 and 5 to 1, while
// clamping gives 0 and 3. WrapY treats rows the same way.
int Texture2D::WrapX(int x) const {
    if (wrapMode_ == TextureWrapMode::Clamp) return std::clamp(x, 0, width_ - 1);
    const int m = x % width_;
    return m < 0 ? m + width_ : m;
}

int Texture2D::WrapY(int y) const {
    if (wrapMode_ == TextureWrapMode::Clamp) return std::clamp(y, 0, height_ - 1);
    const int m = y % height_;
    return m < 0 ? m + height_ : m;
}

Color32 Texture2D::Store(const Color& color) const { return Store(Color32::From(color)); }

// RGB24 has no alpha, so it is forced to 255 whenever a colour is stored. Readers can then return
// pixels as they are; code that writes pixels_ without Store must keep this rule itself.
Color32 Texture2D::Store(Color32 color) const {
    if (format_ == TextureFormat::RGB24) color.a = 255;
    return color;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (empty()) return kClear32;
    return pixels_[Index(WrapX(x), WrapY(y))];
}

Color Texture2D::GetPixel(int x, int y) const { return GetPixel32(x, y).ToColor(); }

Color Texture2D::GetPixelBilinear(float u, float v) const {
    if (empty()) return Color::clear();
    // Bring the coordinates into [0, 1] first so that huge or non-finite values cannot overflow
    // the texel arithmetic; clamping and repeating give the same texels as on the raw values.
    auto normalise = [this](float t) {
        // A NaN or an infinity samples at 0, because converting such a value to int further down
        // would be undefined.
        if (!std::isfinite(t)) return 0.0f;
        if (wrapMode_ == TextureWrapMode::Clamp) return std::clamp(t, 0.0f, 1.0f);
        // Keeps the fractional part, also below zero: 1.25 becomes 0.25 and -0.25 becomes 0.75.
        return t - std::floor(t);
    };
    // Texel centres lie at half positions, hence the 0.5. With width 4, u = 0.5 gives 1.5, an
    // equal mix of texels 1 and 2; u = 0 gives -0.5, so x0 is -1 and tx is 0.5.
    const float x = normalise(u) * static_cast<float>(width_) - 0.5f;
    const float y = normalise(v) * static_cast<float>(height_) - 0.5f;
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const float tx = x - fx0;
    const float ty = y - fy0;
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);
    // Blends along x in two neighbouring rows, then along y. GetPixel wraps or clamps indexes past
    // the edge, so with repeating the last column blends into the first.
    const Color bottom = Color::Lerp(GetPixel(x0, y0), GetPixel(x0 + 1, y0), tx);
    const Color top = Color::Lerp(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), tx);
    return Color::Lerp(bottom, top, ty);
}

void Texture2D::SetPixel(int x, int y, const Color& color) {
    // Writes outside the texture are dropped without a message, unlike reads, which follow the
    // wrap mode.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[Index(x, y)] = Store(color);
    dirty_ = true;
}

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out;
    out.reserve(pixels_.size());
    for (const Color32& p : pixels_) out.push_back(p.ToColor());
    return out;
}

std::vector<Color> Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight) const {
    // The sums are made in 64 bits, so an x near INT_MAX cannot overflow and slip through. With
    // width 4, x = 2 and blockWidth = 3 give 5 and are refused.
    if (x < 0 || y < 0 || blockWidth < 1 || blockHeight < 1 || int64_t{x} + blockWidth > width_ ||
        int64_t{y} + blockHeight > height_) {
        Console::LogError("Texture2D.GetPixels: block " + SizeText(blockWidth, blockHeight) + " at (" +
                          std::to_string(x) + ", " + std::to_string(y) + ") is outside the texture of " +
                          SizeText(width_, height_));
        return {};
    }
    std::vector<Color> out;
    out.reserve(static_cast<size_t>(blockWidth) * static_cast<size_t>(blockHeight));
    // Colours come out row by row from the block's lowest row, the order in which SetPixels takes
    // them.
    for (int row = 0; row < blockHeight; ++row) {
        for (int col = 0; col < blockWidth; ++col) out.push_back(pixels_[Index(x + col, y + row)].ToColor());
    }
    return out;
}

bool Texture2D::SetPixels(std::span<const Color> colors) {
    if (empty()) {
        Console::LogError("Texture2D.SetPixels: the texture is empty");
        return false;
    }
    return SetPixels(0, 0, width_, height_, colors);
}

bool Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors) {
    if (x < 0 || y < 0 || blockWidth < 1 || blockHeight < 1 || int64_t{x} + blockWidth > width_ ||
        int64_t{y} + blockHeight > height_) {
        Console::LogError("Texture2D.SetPixels: block " + SizeText(blockWidth, blockHeight) + " at (" +
                          std::to_string(x) + ", " + std::to_string(y) + ") is outside the texture of " +
                          SizeText(width_, height_));
        return false;
    }
    const size_t count = static_cast<size_t>(blockWidth) * static_cast<size_t>(blockHeight);
    // The count is checked before the first write, so a refused call leaves the pixels and dirty_
    // as they were.
    if (colors.size() != count) {
        Console::LogError("Texture2D.SetPixels: " + std::to_string(colors.size()) + " colours for a block of " +
                          std::to_string(count) + " pixels");
        return false;
    }
    size_t k = 0;
    for (int row = 0; row < blockHeight; ++row) {
        for (int col = 0; col < blockWidth; ++col) pixels_[Index(x + col, y + row)] = Store(colors[k++]);
    }
    dirty_ = true;
    return true;
}

// Returns a copy; changes to it reach the texture only through SetPixels32.
std::vector<Color32> Texture2D::GetPixels32() const { return pixels_; }

bool Texture2D::SetPixels32(std::span<const Color32> colors) {
    if (empty() || colors.size() != pixels_.size()) {
        Console::LogError("Texture2D.SetPixels32: " + std::to_string(colors.size()) + " colours for a texture of " +
                          std::to_string(pixels_.size()) + " pixels");
        return false;
    }
    // Each colour passes through Store, so an RGB24 texture ignores the alpha it is given.
    std::transform(colors.begin(), colors.end(), pixels_.begin(), [this](Color32 c) { return Store(c); });
    dirty_ = true;
    return true;
}

bool Texture2D::Reinitialize(int width, int height) { return Reinitialize(width, height, format_); }

// The old picture is dropped, not scaled. The new pixels are allocated first and swapped in only
// when that succeeds, so after a failure the pixels, size and format are unchanged. Both buffers
// exist for a moment, which counts towards peak memory.
bool Texture2D::Reinitialize(int width, int height, TextureFormat format) {
    if (!SizeAllowed(width, height)) {
        Console::LogError("Texture2D: size " + SizeText(width, height) + " is outside 1 ... " +
                          std::to_string(kMaxSide) + " per side and " + std::to_string(kMaxPixels) + " pixels");
        return false;
    }
    try {
        // RGB24 starts as opaque black, the formats with alpha as transparent black.
        std::vector<Color32> fresh(static_cast<size_t>(width) * static_cast<size_t>(height),
                                   format == TextureFormat::RGB24 ? Color32{0, 0, 0, 255} : kClear32);
        pixels_.swap(fresh);
    } catch (const std::bad_alloc&) {
        Console::LogError("Texture2D: out of memory for " + SizeText(width, height) + " pixels");
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = format;
    dirty_ = true;
    return true;
}

bool Texture2D::LoadImage(std::string_view data, std::string* error) {
    // Views the same bytes as unsigned values without copying them; the caller's data only has to
    // last for this call.
    return LoadImage(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), error);
}

bool Texture2D::LoadImage(std::span<const uint8_t> data, std::string* error) {
    // Hands over the reason when the caller gave a place for it and returns false, so each refusal
    // is a single return. Nothing is logged here, so a caller passing null learns only that
    // loading failed.
    auto fail = [error](std::string why) {
        if (error != nullptr) *error = std::move(why);
        return false;
    };
    if (data.empty()) return fail("no picture data");
    // The decoder takes its length as an int, so anything above INT_MAX would not survive the cast
    // below.
    if (data.size() > static_cast<size_t>(INT_MAX)) return fail("picture data of " + std::to_string(data.size()) + " bytes is too large");
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    const PictureKind kind = KindOf(data);
    if (kind == PictureKind::None) return fail("not a PNG or JPEG picture");
    const char* kindName = kind == PictureKind::Png ? "PNG" : "JPEG";

    // The header alone first: refuse sizes over the limits before anything is allocated for them.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes, length, &w, &h, &channels) == 0) {
        return fail(std::string("unreadable ") + kindName + " header" + DecoderReason(kind));
    }
    if (!SizeAllowed(w, h)) {
        return fail("picture of " + SizeText(w, h) + " pixels is over the limit of " + std::to_string(kMaxSide) +
                    " per side and " + std::to_string(kMaxPixels) + " pixels");
    }

    int dw = 0, dh = 0, dc = 0;
    // The final 4 asks for four channels whatever the file holds; a file without alpha comes out
    // with 255. That is why the rows below are w * 4 bytes long.
    std::unique_ptr<unsigned char, StbFree> decoded(stbi_load_from_memory(bytes, length, &dw, &dh, &dc, 4));
    if (!decoded) return fail(std::string("corrupt or truncated ") + kindName + " picture" + DecoderReason(kind));
    // The limits were checked against the header's size and the copy loop relies on it, so a
    // decoded picture of another size must not get further.
    if (dw != w || dh != h) return fail("picture size changed while decoding");

    try {
        std::vector<Color32> fresh(static_cast<size_t>(w) * static_cast<size_t>(h));
        const size_t rowBytes = static_cast<size_t>(w) * 4;
        for (int fileRow = 0; fileRow < h; ++fileRow) {
            // File row 0 is the top; ours is the bottom.
            const unsigned char* src = decoded.get() + static_cast<size_t>(fileRow) * rowBytes;
            // Turns the picture over: with h = 3, file row 0 goes to row 2, row 1 stays and row 2
            // goes to row 0.
            Color32* dst = fresh.data() + static_cast<size_t>(h - 1 - fileRow) * static_cast<size_t>(w);
            // Loading keeps the texture's own format, so a PNG with transparency loaded into an
            // RGB24 texture becomes opaque.
            for (int x = 0; x < w; ++x, src += 4) dst[x] = Store(Color32{src[0], src[1], src[2], src[3]});
        }
        // The swap comes after the last row, so a failure at any earlier step leaves the previous
        // picture in place.
        pixels_.swap(fresh);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a picture of " + SizeText(w, h) + " pixels");
    }
    width_ = w;
    height_ = h;
    dirty_ = true;
    return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    if (empty()) return {};
    // Follows the texture's format, so RGB24 files carry no alpha. ARGB32 needs no case of its
    // own, because pixels are held as Color32 in each format.
    const int channels = format_ == TextureFormat::RGB24 ? 3 : 4;
    std::vector<uint8_t> rows(pixels_.size() * static_cast<size_t>(channels));
    size_t k = 0;
    for (int y = height_ - 1; y >= 0; --y) {  // files start with the top row
        for (int x = 0; x < width_; ++x) {
            const Color32 p = pixels_[Index(x, y)];
            rows[k++] = p.r;
            rows[k++] = p.g;
            rows[k++] = p.b;
            if (channels == 4) rows[k++] = p.a;
        }
    }
    std::vector<uint8_t> out;
    // The last argument is the length of a row in bytes: 5 pixels of 3 channels make 15, with no
    // padding between rows. A result of 0 means failure.
    if (stbi_write_png_to_func(&AppendBytes, &out, width_, height_, channels, rows.data(), width_ * channels) == 0) {
        Console::LogError("Texture2D.EncodeToPNG: the encoder failed for " + SizeText(width_, height_));
        return {};
    }
    return out;
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (empty()) return {};
    // Values outside the range are pulled in instead of refused: 0 becomes 1 and 250 becomes 100.
    quality = std::clamp(quality, 1, 100);
    // JPEG holds no alpha, so it is dropped without blending; a fully transparent pixel is written
    // with the colour stored under it.
    std::vector<uint8_t> rows(pixels_.size() * 3);
    size_t k = 0;
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const Color32 p = pixels_[Index(x, y)];
            rows[k++] = p.r;
            rows[k++] = p.g;
            rows[k++] = p.b;
        }
    }
    std::vector<uint8_t> out;
    if (stbi_write_jpg_to_func(&AppendBytes, &out, width_, height_, 3, rows.data(), quality) == 0) {
        Console::LogError("Texture2D.EncodeToJPG: the encoder failed for " + SizeText(width_, height_));
        return {};
    }
    return out;
}

// Bytes follow the stored order, bottom row first, unlike the encoders, which start at the top.
// There is no header, so the reader must know the size and format.
std::vector<uint8_t> Texture2D::GetRawTextureData() const {
    const int bpp = BytesPerPixel();
    std::vector<uint8_t> out(pixels_.size() * static_cast<size_t>(bpp));
    size_t k = 0;
    for (const Color32& p : pixels_) {
        // Alpha goes before the colour for ARGB32, after it for RGBA32 and nowhere for RGB24. A
        // pixel with r, g, b, a of 1, 2, 3, 4 gives 4 1 2 3, 1 2 3 4 or 1 2 3.
        if (format_ == TextureFormat::ARGB32) out[k++] = p.a;
        out[k++] = p.r;
        out[k++] = p.g;
        out[k++] = p.b;
        if (format_ == TextureFormat::RGBA32) out[k++] = p.a;
    }
    return out;
}

bool Texture2D::LoadRawTextureData(std::span<const uint8_t> data) {
    const size_t bpp = static_cast<size_t>(BytesPerPixel());
    // The length must match exactly: a 2 x 2 texture takes 16 bytes as RGBA32 and 12 as RGB24. The
    // test comes before any pixel is written, and it is what keeps p inside the data below.
    if (empty() || data.size() != pixels_.size() * bpp) {
        Console::LogError("Texture2D.LoadRawTextureData: " + std::to_string(data.size()) + " bytes for " +
                          std::to_string(pixels_.size()) + " pixels of " + ToString(format_));
        return false;
    }
    const uint8_t* p = data.data();
    for (Color32& px : pixels_) {
        // Reverses GetRawTextureData: the ARGB32 bytes 4 1 2 3 become r, g, b, a of 1, 2, 3, 4.
        // Store is not used here, so the RGB24 case sets alpha to 255 itself.
        switch (format_) {
            case TextureFormat::RGB24: px = Color32{p[0], p[1], p[2], 255}; break;
            case TextureFormat::RGBA32: px = Color32{p[0], p[1], p[2], p[3]}; break;
            case TextureFormat::ARGB32: px = Color32{p[1], p[2], p[3], p[0]}; break;
        }
        p += bpp;
    }
    dirty_ = true;
    return true;
}

}  // namespace engine
