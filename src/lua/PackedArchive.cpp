/*
 * Unwraps an enciphered, compressed zip in memory and serves its files by index. Open peels the
 * layers in order, gives the decompressed bytes to a Handle that the zip reads from, and lists the
 * entries that are not folders. FileAt finds a listed entry by its archive index, and Read
 * inflates one through the same open archive, so both depend on what Open left behind.
 */
#include "lua/PackedArchive.h"

#include <zip.h>

#include <algorithm>
#include <utility>

#include "base/LzmaContainer.h"
#include "net/Rc4.h"

namespace Zorv::Lua {

// The zip reads straight from the decompressed buffer, which therefore lives as long as it.
struct PackedArchive::Handle {
    std::vector<uint8_t> bytes;
    zip_t* archive = nullptr;
    // The destructor body runs before the members are destroyed, so the archive is closed while
    // the bytes it reads are still there.
    ~Handle() {
        if (archive) zip_discard(archive);
    }
};

namespace {

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

struct FileCloser {
    zip_file_t* file;
    ~FileCloser() {
        if (file) zip_fclose(file);
    }
};

}  // namespace

PackedArchive::PackedArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PackedArchive::~PackedArchive() = default;

std::unique_ptr<PackedArchive> PackedArchive::Open(std::vector<uint8_t> packed, std::string* error) {
    if (packed.empty()) {
        SetError(error, "the file is empty");
        return nullptr;
    }
    Rc4::ApplyDefaultKey(packed.data(), packed.size());

    std::string why;
    auto zipped = Base::LzmaContainer::Decode(packed, &why);
    if (!zipped) {
        SetError(error, why + " (a file enciphered with another key fails here too)");
        return nullptr;
    }
    // Frees the compressed bytes before the zip is opened, so that both forms are not held at once
    // for longer than needed.
    packed = {};

    auto handle = std::make_unique<Handle>();
    handle->bytes = std::move(*zipped);
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 tells libzip not to free the buffer: Handle goes on owning it.
    zip_source_t* source = zip_source_buffer_create(handle->bytes.data(), handle->bytes.size(), 0, &zerr);
    if (source) {
        handle->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
        // An opened archive takes the source over; after a failed open it is still ours to free.
        if (!handle->archive) zip_source_free(source);
    }
    if (!handle->archive) {
        SetError(error, std::string("not a zip archive: ") + zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_error_fini(&zerr);

    std::unique_ptr<PackedArchive> result(new PackedArchive(std::move(handle)));
    zip_t* archive = result->handle_->archive;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            SetError(error, "zip entry " + std::to_string(i) + ": " + zip_strerror(archive));
            return nullptr;
        }
        std::string name = st.name;
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;  // folders
        // Skipped folders leave gaps, so an index is not a position: with "a/" at 0 and "a/b" at
        // 1, files_[0].index is 1. Pushing in loop order keeps the list sorted, which the binary
        // search in FileAt needs.
        result->files_.push_back({std::move(name), static_cast<uint64_t>(i),
                                  (st.valid & ZIP_STAT_SIZE) ? static_cast<uint64_t>(st.size) : 0});
    }
    return result;
}

const PackedArchive::Entry* PackedArchive::FileAt(uint64_t index) const {
    const auto it = std::lower_bound(files_.begin(), files_.end(), index,
                                     [](const Entry& e, uint64_t i) { return e.index < i; });
    return it != files_.end() && it->index == index ? &*it : nullptr;
}

bool PackedArchive::Read(const Entry& entry, std::vector<uint8_t>& out, std::string* error, uint64_t maxSize) const {
    out.clear();
    if (entry.size > maxSize) {
        SetError(error, "\"" + entry.name + "\" is larger than " + std::to_string(maxSize) + " bytes");
        return false;
    }
    FileCloser file{zip_fopen_index(handle_->archive, entry.index, 0)};
    if (!file.file) {
        SetError(error, "\"" + entry.name + "\": " + zip_strerror(handle_->archive));
        return false;
    }
    constexpr uint64_t kChunk = uint64_t{1} << 20;
    // Reserves at most 1 MiB up front, whatever size the entry claims.
    out.reserve(static_cast<size_t>(std::min(entry.size, kChunk)));
    // One byte past the stated size tells a longer stream from an exact one.
    while (out.size() <= entry.size) {
        // For a stated size of 10 the first request is 11 bytes. If 10 arrive, the next request is
        // 1 byte and returns 0, which ends the loop; if 11 arrive, the size check below fails.
        const uint64_t want = std::min<uint64_t>(kChunk, entry.size + 1 - out.size());
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(want));
        const zip_int64_t n = zip_fread(file.file, out.data() + at, want);
        if (n < 0) {
            SetError(error, "\"" + entry.name + "\": " + zip_file_strerror(file.file));
            out.clear();
            return false;
        }
        out.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
    }
    if (out.size() != entry.size) {
        SetError(error, "\"" + entry.name + "\": " + std::to_string(out.size()) + " bytes instead of " +
                            std::to_string(entry.size));
        out.clear();
        return false;
    }
    return true;
}

}  // namespace Zorv::Lua
