/*
 * Keeps a frame as one block of RGBA rows and converts it to and from PNG by way of a texture.
 * Encoding and decoding both reverse the row order, because textures start with the bottom row.
 * SaveFramePng encodes before it touches the file, so a frame that cannot be encoded leaves the
 * path alone.
 */
#include "platform/engine/render/Frame.h"

#include <cstring>

#include "platform/engine/assets/Texture2D.h"
#include "platform/sys/ReplaceFile.h"

namespace engine {
namespace {

constexpr size_t kChannels = 4;

size_t RowBytes(int width) { return static_cast<size_t>(width) * kChannels; }

}  // namespace

Color32 Frame::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Color32(0, 0, 0, 0);
    // In a frame 10 wide, pixel (3, 2) starts at byte 2 * 40 + 3 * 4 = 92. The casts come before
    // the multiplication so that large frames do not overflow int.
    const uint8_t* p = rgba.data() + static_cast<size_t>(y) * RowBytes(width) + static_cast<size_t>(x) * kChannels;
    return Color32(p[0], p[1], p[2], p[3]);
}

void Frame::Set(int x, int y, Color32 color) {
    // Writes outside the frame are ignored, so callers may draw across its edges.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = rgba.data() + static_cast<size_t>(y) * RowBytes(width) + static_cast<size_t>(x) * kChannels;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
}

Frame Frame::Blank(int width, int height) {
    Frame frame;
    if (width < 1 || height < 1) return frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.assign(RowBytes(width) * static_cast<size_t>(height), 0);
    return frame;
}

// Failure at any stage is reported as an empty vector, which callers have to check as SaveFramePng
// does.
std::vector<uint8_t> EncodeFramePng(const Frame& frame) {
    if (frame.empty()) return {};
    auto texture = Texture2D::Create(frame.width, frame.height, TextureFormat::RGBA32);
    if (!texture) return {};
    // Textures keep the bottom row first.
    std::vector<uint8_t> flipped(frame.rgba.size());
    const size_t row = RowBytes(frame.width);
    // Row 0 goes to row height - 1, and so on to the last.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(flipped.data() + static_cast<size_t>(frame.height - 1 - y) * row,
                    frame.rgba.data() + static_cast<size_t>(y) * row, row);
    if (!texture->LoadRawTextureData(flipped)) return {};
    return texture->EncodeToPNG();
}

sys::Result<Frame> DecodeFramePng(std::span<const uint8_t> bytes) {
    auto texture = Texture2D::Create(TextureFormat::RGBA32);
    std::string error;
    if (!texture->LoadImage(bytes, &error)) return sys::Fail("not a readable picture: " + error);
    // The size is known only once the picture has been loaded, so the frame is made here.
    Frame frame = Frame::Blank(texture->width(), texture->height());
    const std::vector<uint8_t> raw = texture->GetRawTextureData();
    const size_t row = RowBytes(frame.width);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.rgba.data() + static_cast<size_t>(y) * row,
                    raw.data() + static_cast<size_t>(frame.height - 1 - y) * row, row);
    return frame;
}

sys::Result<> SaveFramePng(const Frame& frame, const std::string& path) {
    const std::vector<uint8_t> png = EncodeFramePng(frame);
    if (png.empty()) return sys::Fail("cannot save the picture " + path + ": the frame is empty or could not be encoded");
    // A view onto `png`, which has to stay alive until the write is done.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    auto written = sys::ReplaceFileAtomically(path, bytes, sys::Durability::Cached);
    if (!written) return sys::Fail("cannot save the picture " + path + ": " + written.error().message);
    return {};
}

}  // namespace engine
