#pragma once
// Hostile zip entries for the package tests, built at run time: zeros of any length produced as
// the zip library deflates them (a 1.9 GiB entry takes 2 MB on disk and no memory to make), and
// a declared size rewritten in both the local header and the central directory.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

struct Zeros {
    uint64_t size = 0;
    uint64_t done = 0;
};

inline zip_int64_t ZeroSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* zeros = static_cast<Zeros*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: zeros->done = 0; return 0;
        case ZIP_SOURCE_READ: {
            const uint64_t n = std::min<uint64_t>(length, zeros->size - zeros->done);
            std::memset(data, 0, n);
            zeros->done += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zeros->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

// An archive of one deflated entry of `size` zeros.
inline void WriteZeros(const std::filesystem::path& path, const std::string& name, uint64_t size) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    Zeros zeros{size, 0};
    zip_source_t* source = zip_source_function(archive, &ZeroSource, &zeros);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// A copy of `from` in which every entry named in `replace` takes the (first) entry of the
// archive mapped to it, copied without inflating it.
inline void CopyReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::vector<std::pair<std::string, std::filesystem::path>>& replace) {
    int code = 0;
    zip_t* source = zip_open(from.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(source, nullptr) << from;
    zip_t* target = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(target, nullptr) << to;
    std::vector<zip_t*> donors;
    for (zip_int64_t i = 0; i < zip_get_num_entries(source, 0); ++i) {
        const std::string name = zip_get_name(source, static_cast<zip_uint64_t>(i), 0);
        zip_t* donor = source;
        zip_uint64_t index = static_cast<zip_uint64_t>(i);
        for (const auto& [replaced, archive] : replace) {
            if (replaced != name) continue;
            donor = zip_open(archive.c_str(), ZIP_RDONLY, &code);
            ASSERT_NE(donor, nullptr) << archive;
            donors.push_back(donor);
            index = 0;
        }
        zip_source_t* entry = zip_source_zip(target, donor, index, 0, 0, -1);
        ASSERT_NE(entry, nullptr) << zip_strerror(target);
        ASSERT_GE(zip_file_add(target, name.c_str(), entry, 0), 0) << zip_strerror(target);
    }
    ASSERT_EQ(zip_close(target), 0) << zip_strerror(target);
    for (zip_t* donor : donors) zip_discard(donor);
    zip_discard(source);
}

// Rewrites the size the archive declares for `name`, in its local header and its central record.
inline void ForgeDeclaredSize(const std::filesystem::path& path, const std::string& name, uint32_t size) {
    std::string bytes = ReadFile(path);
    int patched = 0;
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        uint32_t signature = 0;
        std::memcpy(&signature, &bytes[at], 4);
        const bool local = signature == 0x04034b50;
        const bool central = signature == 0x02014b50;
        if (!local && !central) continue;
        const size_t nameAt = at + (local ? 30 : 46);
        uint16_t nameLength = 0;
        std::memcpy(&nameLength, &bytes[at + (local ? 26 : 28)], 2);
        if (bytes.compare(nameAt, nameLength, name) != 0 || nameLength != name.size()) continue;
        std::memcpy(&bytes[at + (local ? 22 : 24)], &size, 4);
        ++patched;
    }
    ASSERT_EQ(patched, 2) << name;
    WriteFile(path, bytes);
}

}  // namespace testsupport
