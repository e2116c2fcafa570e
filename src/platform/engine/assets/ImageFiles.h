#pragma once
// ImageFiles: picture files on disk, and the resampling that scaling them needs.
//
// AdjustImageMaxSize is the one scaling rule of the client: a picture whose sides fit the limit is
// used as it is; a larger one is scaled (and, for a square result, cropped around its centre) by
// bilinear sampling and saved as a JPEG. The photo helper, the file upload and the file helper's
// Base64 all go through it, so they agree on sizes and file names.
//
// Nothing here logs: failures come back with a reason, and callers log them in their own words.
// All functions are safe to call from any thread (each call works on its own texture).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/assets/Texture2D.h"

namespace engine {

struct AdjustedImage {
    bool ok = false;
    bool resized = false;         // a new JPEG was written
    std::string path;             // the picture to use: the input when it fitted, the written JPEG, or "" on failure
    std::vector<uint8_t> bytes;   // that file's bytes
    int width = 0, height = 0;    // that picture's size
    std::string error;            // why it failed
};

class ImageFiles {
public:
    ImageFiles() = delete;

    // The sibling a scaled copy is saved as: path's folder + "/" + prefix + path's name without its
    // extension + ".jpg" (prefix "_" for the large copy, "__" for the thumbnail).
    static std::string SiblingJpgPath(const std::string& path, const std::string& prefix);

    // Larger files are refused unread: no picture within the texture limits needs more.
    static constexpr int64_t kMaxFileBytes = int64_t{512} << 20;

    // The whole file. False with a reason for a missing file, a folder, a file over kMaxFileBytes
    // or a read error.
    static bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string* error);
    // Writes through a temporary file in the same folder and renames it over path, so readers never
    // see half a file and a failed write leaves the old one.
    static bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

    // A texture in the given format (clamped at the edges) from a PNG or JPEG file, or nullptr with
    // a reason for a missing, empty or unreadable file.
    static std::shared_ptr<Texture2D> LoadTexture(const std::string& path, TextureFormat format, std::string* error);

    // width x height colours, row by row from the bottom: the colour at row j, column i is the
    // bilinear sample of texture at (i / width, j / height). Empty for an empty texture or a
    // size outside the texture limits.
    static std::vector<Color> ResizePixels(const Texture2D& texture, int width, int height);

    // The picture at inPath, w x h:
    //  - not square: fits when w <= maxSide and h <= maxSide; otherwise the longer side becomes
    //    maxSide and the other keeps the aspect (rounded down, at least 1 pixel).
    //  - square: fits when w == h <= maxSide; otherwise s = min(maxSide, w, h), the picture is scaled
    //    so that its shorter side is s and the centred s x s square is kept.
    // A picture that fits is given as it is (path = inPath, its own bytes). Otherwise the result is
    // encoded as JPEG (default quality), written to outPath and given. Sizes are exact integer
    // arithmetic: floor(w * s / h). maxSide below 1 is an error.
    static AdjustedImage AdjustImageMaxSize(const std::string& inPath, const std::string& outPath, int maxSide,
                                            bool square);
};

}  // namespace engine
