/*
 * Compresses the new package into one zstd frame with the old package as its prefix, so that bytes
 * both share become references instead of data. Make sets the frame parameters first, then the
 * prefix, then compresses in a single call. A zstd error becomes the text in *error and an empty
 * result.
 */
#include "platform/codec/PatchMaker.h"

#include <zstd.h>

#include <memory>
#include <utility>

#include "platform/codec/PatchFormat.h"

namespace codec {
namespace {

namespace format = patchformat;

struct CCtxFree {
    void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};

}  // namespace

std::optional<std::vector<uint8_t>> PatchMaker::Make(std::span<const uint8_t> oldPackage,
                                                     std::span<const uint8_t> newPackage, std::string* error) {
    if (newPackage.size() > format::kMaxNewSize) {
        *error = "the new package is bigger than a patch may build (4 GiB)";
        return std::nullopt;
    }
    std::unique_ptr<ZSTD_CCtx, CCtxFree> ctx(ZSTD_createCCtx());
    if (!ctx) {
        *error = "out of memory";
        return std::nullopt;
    }
    // For two packages of 100 MiB the sum is 200 MiB, which 27 (128 MiB) does not span, so the
    // window log is 28.
    const int windowLog = format::WindowLogFor(uint64_t{oldPackage.size()} + newPackage.size());
    const std::pair<ZSTD_cParameter, int> parameters[] = {
        {ZSTD_c_compressionLevel, format::kCompressionLevel},
        {ZSTD_c_enableLongDistanceMatching, 1},
        {ZSTD_c_windowLog, windowLog},
        {ZSTD_c_checksumFlag, 1},
        {ZSTD_c_contentSizeFlag, 1},
    };
    for (const auto& [parameter, value] : parameters) {
        const size_t rc = ZSTD_CCtx_setParameter(ctx.get(), parameter, value);
        if (ZSTD_isError(rc)) {
            *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
            return std::nullopt;
        }
    }
    // zstd keeps only a reference to the prefix and uses it for the next frame alone, so
    // oldPackage must stay alive until ZSTD_compress2 returns.
    size_t rc = ZSTD_CCtx_refPrefix(ctx.get(), oldPackage.empty() ? nullptr : oldPackage.data(), oldPackage.size());
    std::vector<uint8_t> patch;
    if (!ZSTD_isError(rc)) {
        patch.resize(ZSTD_compressBound(newPackage.size()));
        rc = ZSTD_compress2(ctx.get(), patch.data(), patch.size(), newPackage.data(), newPackage.size());
    }
    if (ZSTD_isError(rc)) {
        *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
        return std::nullopt;
    }
    patch.resize(rc);
    return patch;
}

}  // namespace codec
