#pragma once
// Texture2D: a picture held in memory, as the engine holds textures.
//
// Orientation: pixels are stored bottom row first, as the engine stores textures. Pixel (x, y)
// with y = 0 is on the bottom row, GetPixels() holds it at y * width + x, and the texture
// coordinate v = 0 is the bottom edge. Picture files keep the top row first: LoadImage flips rows
// on the way in and EncodeToPNG / EncodeToJPG flip them on the way out, so decoding and encoding a
// file keeps the picture upright.
//
// Storage is 8-bit RGBA whatever the format; the format decides which channels are kept (RGB24
// keeps no alpha: every pixel reads opaque) and the byte order of the raw texture data.
//
// Limits: each side at most kMaxSide pixels, width * height at most kMaxPixels. LoadImage reads
// the size from the file's header and refuses a larger picture before decoding anything, so a
// forged header cannot make us allocate gigabytes.
//
// Headless: there is no graphics device, so Apply only records that the pixels were handed over.
// A texture is an engine object: destroying it frees its pixels and leaves it empty. Textures are
// made through Create so that a shared_ptr always owns them. One texture is used by one thread at a
// time; different textures on different threads are fine (Destroy itself is main-thread only).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Object.h"

namespace engine {

// The engine's format numbers for the formats we hold.
enum class TextureFormat : int { RGB24 = 3, RGBA32 = 4, ARGB32 = 5 };
enum class TextureWrapMode : int { Repeat = 0, Clamp = 1 };

const char* ToString(TextureFormat format);

class Texture2D : public Object {
    struct PassKey {};

public:
    static constexpr int kMaxSide = 16384;
    // 64 Mi pixels: 256 MiB of RGBA, room for any camera picture (a 48-megapixel photo is 8000 x 6000).
    static constexpr int64_t kMaxPixels = int64_t{1} << 26;
    static constexpr int kDefaultJpgQuality = 75;

    // An empty 0 x 0 texture; LoadImage or Reinitialize gives it pixels.
    static std::shared_ptr<Texture2D> Create(TextureFormat format = TextureFormat::RGBA32);
    // width x height pixels of transparent black (opaque black in RGB24); nullptr (logged on the
    // engine console) for sizes below 1 or over the limits.
    static std::shared_ptr<Texture2D> Create(int width, int height, TextureFormat format = TextureFormat::RGBA32);
    Texture2D(TextureFormat format, PassKey);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0; }
    TextureFormat format() const { return format_; }
    TextureWrapMode wrapMode() const { return wrapMode_; }
    void SetWrapMode(TextureWrapMode mode) { wrapMode_ = mode; }

    // True when pixels changed since the last Apply.
    bool dirty() const { return dirty_; }
    void Apply() { dirty_ = false; }

    // Whether a picture of width x height pixels is within the limits.
    static bool SizeAllowed(int64_t width, int64_t height);

    // Coordinates outside the texture follow the wrap mode. An empty texture reads clear.
    Color GetPixel(int x, int y) const;
    Color32 GetPixel32(int x, int y) const;
    // Bilinear between the four nearest texel centres (texel i's centre is at (i + 0.5) / width).
    Color GetPixelBilinear(float u, float v) const;
    // Outside the texture: ignored.
    void SetPixel(int x, int y, const Color& color);

    std::vector<Color> GetPixels() const;
    // A block inside the texture, row by row from its bottom row; empty (and logged) when the block
    // does not lie inside.
    std::vector<Color> GetPixels(int x, int y, int blockWidth, int blockHeight) const;
    // Exactly width * height colours, else false (logged) and nothing changes.
    bool SetPixels(std::span<const Color> colors);
    bool SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors);
    std::vector<Color32> GetPixels32() const;
    bool SetPixels32(std::span<const Color32> colors);

    // New size (and format), every pixel transparent black; the picture is not scaled. False
    // (logged) for sizes outside the limits, and the texture stays as it was.
    bool Reinitialize(int width, int height);
    bool Reinitialize(int width, int height, TextureFormat format);
    // The older name for the same operation.
    bool Resize(int width, int height) { return Reinitialize(width, height); }
    bool Resize(int width, int height, TextureFormat format) { return Reinitialize(width, height, format); }

    // Decodes a PNG or JPEG file's bytes and takes the picture's size. The format stays: RGB24
    // drops the picture's alpha, RGBA32 and ARGB32 keep it (opaque for files without alpha). On
    // failure the texture is unchanged and error (when given) says why.
    bool LoadImage(std::span<const uint8_t> data, std::string* error = nullptr);
    bool LoadImage(std::string_view data, std::string* error = nullptr);

    // File bytes; empty for an empty texture or when encoding failed. PNG keeps alpha unless the
    // format is RGB24; JPEG has none. quality is clamped to 1 ... 100.
    std::vector<uint8_t> EncodeToPNG() const;
    std::vector<uint8_t> EncodeToJPG(int quality = kDefaultJpgQuality) const;

    // Pixels in the format's byte order (RGB24: r g b; RGBA32: r g b a; ARGB32: a r g b), bottom
    // row first, no padding.
    std::vector<uint8_t> GetRawTextureData() const;
    // Exactly width * height pixels in that layout, else false and nothing changes.
    bool LoadRawTextureData(std::span<const uint8_t> data);

protected:
    void OnDestroyObject() override;

private:
    int BytesPerPixel() const { return format_ == TextureFormat::RGB24 ? 3 : 4; }
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x); }
    int WrapX(int x) const;
    int WrapY(int y) const;
    Color32 Store(const Color& color) const;
    Color32 Store(Color32 color) const;

    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::RGBA32;
    TextureWrapMode wrapMode_ = TextureWrapMode::Repeat;
    bool dirty_ = false;
    std::vector<Color32> pixels_;
};

}  // namespace engine
