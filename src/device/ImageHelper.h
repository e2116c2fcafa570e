#pragma once
// ImageHelper: the host's picture work for scripts and services — scaling and cropping pictures to
// JPEG, loading picture files as textures, resampling and blending colours, and QR codes with an
// icon in their centre.
//
// Unreadable pictures are logged as "Load Image Fail:" + path (with the reason in brackets) and
// give no bytes, an empty output path or no texture. Other bad arguments are logged and give an
// empty result. Safe from any thread; textures passed in must not be changed meanwhile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/core/Color.h"

namespace engine {
class Texture2D;
}

class ImageHelper {
public:
    ImageHelper() = delete;

    // The picture at inpath scaled to at most maxpix (square: cropped to its centred square) and
    // saved as a JPEG at outpath; see engine::ImageFiles::AdjustImageMaxSize. A picture that already
    // fits sets outpath = inpath and gives the file's own bytes. Failure: outpath = "", no bytes.
    static std::vector<uint8_t> AdjustImageMaxSize(const std::string& inpath, std::string& outpath, int maxpix,
                                                   bool square);

    // A texture clamped at the edges: RGBA32 with alpha, RGB24 (opaque) without. nullptr for a
    // missing, empty or unreadable file.
    static std::shared_ptr<engine::Texture2D> GetTexture(const std::string& filepath, bool alpha);

    // width x height colours; colour at row j, column i (at j * width + i) = bilinear sample at
    // (i / width, j / height). Empty for no texture or a bad size.
    static std::vector<engine::Color> GetResizePixels(const std::shared_ptr<engine::Texture2D>& texture, int width,
                                                      int height);

    // bg[k] = bg[k] * (1 - front[k].a) + front[k] * front[k].a for every channel, alpha included.
    // Lists of different lengths are logged and blended over the shorter length.
    static void AlphaBlend(std::vector<engine::Color>& bg, const std::vector<engine::Color>& front);

    // content as a QR code on a size x size RGB24 texture, black modules on white, no quiet zone.
    // The modules are whole pixels: the code is scaled by the largest whole factor that fits and
    // centred, the rest stays white; a size below the code's module count gives one pixel per module
    // (a larger texture). With an icon: iconsize 0 (or below) means size / 5, above size means size, and the icon resampled to
    // iconsize x iconsize is blended over the centre. Error correction is the highest level with an
    // icon (the icon hides modules), the lowest without. nullptr (logged) for empty content, content
    // too long for a QR code or a size below 1.
    static std::shared_ptr<engine::Texture2D> GetQRCodeImg(const std::string& content, int size,
                                                           const std::shared_ptr<engine::Texture2D>& icon,
                                                           int iconsize);
};
