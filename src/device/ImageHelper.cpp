// ImageHelper: the engine's picture files and textures in the host's terms and messages, and QR
// codes through libqrencode.
#include "device/ImageHelper.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "log/Debugger.h"
#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/assets/Texture2D.h"

namespace {

void LogLoadFail(const std::string& path, const std::string& reason) {
    Debugger::LogError("Load Image Fail:" + path + " (" + reason + ")");
}

// Lets unique_ptr release the symbol through the library's own function on every way out of
// GetQRCodeImg, including an exception.
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::vector<uint8_t> ImageHelper::AdjustImageMaxSize(const std::string& inpath, std::string& outpath, int maxpix,
                                                     bool square) {
    engine::AdjustedImage adjusted = engine::ImageFiles::AdjustImageMaxSize(inpath, outpath, maxpix, square);
    if (!adjusted.ok) {
        LogLoadFail(inpath, adjusted.error);
        outpath.clear();
        return {};
    }
    outpath = adjusted.path;
    // bytes is a member of a local, which a plain return would copy; the move hands over the
    // buffer instead.
    return std::move(adjusted.bytes);
}

std::shared_ptr<engine::Texture2D> ImageHelper::GetTexture(const std::string& filepath, bool alpha) {
    std::string error;
    auto texture = engine::ImageFiles::LoadTexture(
        filepath, alpha ? engine::TextureFormat::RGBA32 : engine::TextureFormat::RGB24, &error);
    if (!texture) LogLoadFail(filepath, error);
    return texture;
}

std::vector<engine::Color> ImageHelper::GetResizePixels(const std::shared_ptr<engine::Texture2D>& texture,
                                                        int width, int height) {
    if (engine::IsNullOrDestroyed(texture) || texture->empty()) {
        Debugger::LogError("ImageHelper.GetResizePixels: no texture");
        return {};
    }
    if (!engine::Texture2D::SizeAllowed(width, height)) {
        Debugger::LogError("ImageHelper.GetResizePixels: size " + std::to_string(width) + " x " +
                           std::to_string(height) + " is outside the texture limits");
        return {};
    }
    return engine::ImageFiles::ResizePixels(*texture, width, height);
}

// The front colour's own alpha is the weight: a channel of 0.8 under 0.4 with alpha 0.25 becomes
// 0.8 * 0.75 + 0.4 * 0.25 = 0.7. Alpha goes through the same sum, so an opaque background under
// that colour ends at 0.75 + 0.0625 = 0.8125.
void ImageHelper::AlphaBlend(std::vector<engine::Color>& bg, const std::vector<engine::Color>& front) {
    if (bg.size() != front.size()) {
        Debugger::LogError("ImageHelper.AlphaBlend: " + std::to_string(front.size()) + " colours over " +
                           std::to_string(bg.size()) + "; blending the common part");
    }
    const size_t n = std::min(bg.size(), front.size());
    for (size_t k = 0; k < n; ++k) {
        const float a = front[k].a;
        bg[k] = bg[k] * (1.0f - a) + front[k] * a;
    }
}

std::shared_ptr<engine::Texture2D> ImageHelper::GetQRCodeImg(const std::string& content, int size,
                                                             const std::shared_ptr<engine::Texture2D>& icon,
                                                             int iconsize) {
    if (content.empty()) {
        Debugger::LogError("ImageHelper.GetQRCodeImg: no content to encode");
        return nullptr;
    }
    if (!engine::Texture2D::SizeAllowed(size, size)) {
        Debugger::LogError("ImageHelper.GetQRCodeImg: size " + std::to_string(size) + " is outside the texture limits");
        return nullptr;
    }
    const bool withIcon = !engine::IsNullOrDestroyed(icon) && !icon->empty();
    // The highest level lets a reader restore roughly 30% of the code, which makes room for the
    // icon; without one the lowest level keeps the module count small.
    const QRecLevel level = withIcon ? QR_ECLEVEL_H : QR_ECLEVEL_L;
    // The library gives the cause of a null result through errno, so an older value must be
    // cleared first.
    errno = 0;
    // The length is passed along, so zero bytes inside content are encoded too; version 0 lets the
    // library pick the smallest symbol that fits.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(static_cast<int>(content.size()),
                                                           reinterpret_cast<const unsigned char*>(content.data()), 0,
                                                           level));
    if (!code) {
        // Copied before the message is built, since that work may change errno.
        const int err = errno;
        Debugger::LogError(std::string("ImageHelper.GetQRCodeImg: cannot encode ") + std::to_string(content.size()) +
                           " bytes (" + (err == ERANGE ? "too long for a QR code" : std::strerror(err)) + ")");
        return nullptr;
    }

    const int modules = code->width;
    // For size 100 and 21 modules the scale is 4, the code is 84 pixels wide and the padding is 8.
    // For size 10, side becomes 21, scale 1 and padding 0. An odd remainder puts its extra white
    // pixel at the right and the bottom.
    const int side = std::max(size, modules);
    const int scale = side / modules;
    const int padding = (side - modules * scale) / 2;
    try {
        auto texture = engine::Texture2D::Create(side, side, engine::TextureFormat::RGB24);
        if (!texture) return nullptr;
        texture->SetName("QRCode");
        std::vector<engine::Color32> pixels(static_cast<size_t>(side) * static_cast<size_t>(side),
                                            engine::Color32{255, 255, 255, 255});
        for (int my = 0; my < modules; ++my) {
            for (int mx = 0; mx < modules; ++mx) {
                // The lowest bit is the module's colour, 1 for black; the other bits carry its
                // role in the symbol and must be masked off.
                if ((code->data[my * modules + mx] & 1) == 0) continue;
                // Module row 0 is the code's top; texture rows count from the bottom.
                for (int dy = 0; dy < scale; ++dy) {
                    // With side 100, padding 8, scale 4 and 21 modules, the top pixel row of the
                    // code lands on y = 99 - 8 = 91 and the bottom one on 99 - 91 = 8.
                    const int y = side - 1 - (padding + my * scale + dy);
                    engine::Color32* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(side);
                    std::fill_n(row + padding + mx * scale, scale, engine::Color32{0, 0, 0, 255});
                }
            }
        }
        texture->SetPixels32(pixels);

        if (withIcon) {
            if (iconsize <= 0) iconsize = side / 5;
            // An icon wider than the texture would make the offset below negative. With side 100
            // and iconsize 0, the icon is 20 pixels wide at offset 40.
            iconsize = std::min(iconsize, side);
            if (iconsize >= 1) {
                const int offset = (side - iconsize) / 2;
                // The code must already be in the texture here: its pixels are read back and
                // blended, so that see-through parts of the icon leave the modules visible.
                std::vector<engine::Color> block = texture->GetPixels(offset, offset, iconsize, iconsize);
                const std::vector<engine::Color> iconPixels =
                    engine::ImageFiles::ResizePixels(*icon, iconsize, iconsize);
                AlphaBlend(block, iconPixels);
                texture->SetPixels(offset, offset, iconsize, iconsize, block);
            }
        }
        texture->Apply();
        return texture;
    } catch (const std::bad_alloc&) {
        Debugger::LogError("ImageHelper.GetQRCodeImg: out of memory for " + std::to_string(side) + " pixels a side");
        return nullptr;
    }
}
