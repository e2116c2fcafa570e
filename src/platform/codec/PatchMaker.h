#pragma once
// PatchMaker: the packer's side of libpatch (Patch.h). Make() gives the patch that turns one
// client package into another; the same two packages always give the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace codec {

class PatchMaker {
public:
    PatchMaker() = delete;

    // Nothing, with the reason in *error, when zstd refuses (out of memory) or the new package is
    // bigger than libpatch will write.
    static std::optional<std::vector<uint8_t>> Make(std::span<const uint8_t> oldPackage,
                                                    std::span<const uint8_t> newPackage, std::string* error);
};

}  // namespace codec
