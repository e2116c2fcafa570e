#include "platform/engine/assets/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/engine/assets/ZipLayout.h"
#include "platform/engine/core/Console.h"

#include <sys/stat.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string ErrorText(zip_error_t* err) {
    const char* text = zip_error_strerror(err);
    return text ? text : "unknown zip error";
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Where a path points: a plain file, or an entry in an archive file.
struct Location {
    std::string file;
    std::string entry;  // empty: the file itself
    bool found = false;
};

Location Locate(const std::string& path) {
    // The package form first: "archive!entry".
    for (size_t bang = path.find('!'); bang != std::string::npos; bang = path.find('!', bang + 1)) {
        const std::string archive = path.substr(0, bang);
        if (!IsRegularFile(archive)) continue;
        std::string entry = path.substr(bang + 1);
        while (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
        return {archive, entry, true};
    }
    if (IsRegularFile(path)) return {path, {}, true};
    // The expansion form: a leading part of the path is the archive file.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string archive = path.substr(0, slash);
        if (IsRegularFile(archive)) return {archive, path.substr(slash + 1), true};
    }
    return {};
}

bool ReadPlainFile(const std::string& path, uint64_t offset, uint64_t maxSize, std::vector<uint8_t>& out,
                   std::string* error) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        *error = "cannot read '" + path + "': " + ec.message();
        return false;
    }
    if (offset > size) {
        *error = "offset " + std::to_string(offset) + " lies past the end of '" + path + "'";
        return false;
    }
    const uint64_t length = size - offset;
    if (length > maxSize) {
        *error = "'" + path + "' is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    out.resize(static_cast<size_t>(length));
    if (length > 0) in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    if (!in || static_cast<uint64_t>(in.gcount()) != length) {
        *error = "short read from '" + path + "'";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

struct ZipArchive::Handle {
    zip_t* zip = nullptr;
    std::vector<uint8_t> bytes;  // backs an archive opened from memory
    ~Handle() {
        if (zip != nullptr) zip_discard(zip);
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) { Index(); }

ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path, std::string* error) {
    if (!IsRegularFile(path)) {
        *error = "cannot open archive '" + path + "': no such file";
        return nullptr;
    }
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (zip == nullptr) {
        *error = "cannot open archive '" + path + "': " + ZipLayout::OpenFailure(path, code);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->zip = zip;
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(handle)));
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
    auto handle = std::make_unique<Handle>();
    handle->bytes = std::move(bytes);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source = zip_source_buffer_create(handle->bytes.data(), handle->bytes.size(), 0, &err);
    if (source == nullptr) {
        *error = "cannot read archive: " + ErrorText(&err);
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (zip == nullptr) {
        *error = "not a readable archive: " + ZipLayout::OpenFailure(handle->bytes, zip_error_code_zip(&err));
        zip_source_free(source);
        zip_error_fini(&err);
        return nullptr;
    }
    zip_error_fini(&err);
    handle->zip = zip;
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(handle)));
}

bool ZipArchive::IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

void ZipArchive::Index() {
    const zip_int64_t count = zip_get_num_entries(handle_->zip, 0);
    if (count > 0) entries_.reserve(static_cast<size_t>(count));
    int skipped = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(handle_->zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            continue;
        const std::string_view name(st.name);
        if (!name.empty() && name.back() == '/') continue;  // a folder
        if (!IsSafeEntryName(name)) {
            ++skipped;
            continue;
        }
        entries_.push_back({std::string(name), Lower(name), st.size, static_cast<uint64_t>(i)});
    }
    // Views into entries_, which no longer grows.
    byName_.reserve(entries_.size());
    byLower_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        byName_.emplace(entries_[i].name, i);
        byLower_.emplace(entries_[i].lower, i);
    }
    if (skipped > 0) Console::LogWarning("zip archive: skipped " + std::to_string(skipped) + " entries with unsafe names");
}

const ZipArchive::Entry* ZipArchive::Find(std::string_view name) const {
    if (const auto exact = byName_.find(name); exact != byName_.end()) return &entries_[exact->second];
    const std::string lower = Lower(name);
    const auto folded = byLower_.find(lower);
    return folded == byLower_.end() ? nullptr : &entries_[folded->second];
}

bool ZipArchive::Read(const Entry& entry, std::vector<uint8_t>& out, std::string* error, uint64_t maxSize) const {
    out.clear();
    if (entry.size > maxSize) {
        *error = "entry '" + entry.name + "' claims " + std::to_string(entry.size) + " bytes, more than the limit of " +
                 std::to_string(maxSize);
        return false;
    }
    zip_file_t* file = zip_fopen_index(handle_->zip, entry.index, 0);
    if (file == nullptr) {
        *error = "cannot open entry '" + entry.name + "': " + ErrorText(zip_get_error(handle_->zip));
        return false;
    }
    out.resize(static_cast<size_t>(entry.size));
    uint64_t got = 0;
    std::string fault;
    while (got < entry.size && fault.empty()) {
        const zip_int64_t n = zip_fread(file, out.data() + got, entry.size - got);
        if (n < 0) fault = "is damaged: " + ErrorText(zip_file_get_error(file));
        else if (n == 0) fault = "ends after " + std::to_string(got) + " of its declared " + std::to_string(entry.size) + " bytes";
        else got += static_cast<uint64_t>(n);
    }
    // One more read reaches the end, where the checksum is checked; data past the declared size
    // means the directory lied.
    if (fault.empty()) {
        uint8_t extra = 0;
        const zip_int64_t n = zip_fread(file, &extra, 1);
        if (n < 0) fault = "is damaged: " + ErrorText(zip_file_get_error(file));
        else if (n > 0) fault = "holds more than its declared " + std::to_string(entry.size) + " bytes";
    }
    const bool ok = fault.empty();
    if (!ok) *error = "entry '" + entry.name + "' " + fault;
    zip_fclose(file);
    if (!ok) out.clear();
    return ok;
}

namespace {

// Reads through paths go to a few archives (the package, the expansion file) again and again: each
// stays open between reads instead of being opened and checked once per read, and the package
// shares the same open. An archive whose file changed (size, time or inode: a replaced package)
// is opened anew.
struct OpenArchive {
    std::shared_ptr<ZipArchive::Shared> shared;
    std::string path;
    struct stat stamp {};
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::shared_ptr<ZipArchive::Shared> ZipArchive::OpenShared(const std::string& path, std::string* error) {
    constexpr size_t kKeptOpen = 4;
    static std::mutex cacheLock;
    static auto* cache = new std::list<OpenArchive>;  // most recently used first
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        *error = "cannot open archive '" + path + "'";
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        for (auto it = cache->begin(); it != cache->end(); ++it) {
            if (it->path != path) continue;
            if (SameFile(it->stamp, now)) {
                cache->splice(cache->begin(), *cache, it);
                return cache->front().shared;
            }
            cache->erase(it);
            break;
        }
    }
    auto shared = std::make_shared<Shared>();
    shared->archive = OpenFile(path, error);
    if (!shared->archive) return nullptr;
    std::lock_guard<std::mutex> guard(cacheLock);
    cache->push_front({shared, path, now});
    if (cache->size() > kKeptOpen) cache->pop_back();
    return shared;
}

bool ZipArchive::ReadPath(const std::string& path, uint64_t offset, uint64_t maxSize, std::vector<uint8_t>& out,
                          std::string* error) {
    out.clear();
    const Location where = Locate(path);
    if (!where.found) {
        *error = "'" + path + "' does not exist";
        return false;
    }
    if (where.entry.empty()) return ReadPlainFile(where.file, offset, maxSize, out, error);
    if (!IsSafeEntryName(where.entry)) {
        *error = "'" + where.entry + "' is not a valid entry name";
        return false;
    }
    std::shared_ptr<Shared> open = OpenShared(where.file, error);
    if (!open) return false;
    {
        std::lock_guard<std::mutex> guard(open->lock);
        const Entry* entry = open->archive->Find(where.entry);
        if (entry == nullptr) {
            *error = "'" + where.file + "' holds no entry '" + where.entry + "'";
            return false;
        }
        if (!open->archive->Read(*entry, out, error, maxSize)) return false;
    }
    if (offset > out.size()) {
        *error = "offset " + std::to_string(offset) + " lies past the end of '" + path + "'";
        out.clear();
        return false;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

std::string ZipArchive::Identity(const std::string& path) {
    const Location where = Locate(path);
    if (!where.found) return path;
    std::error_code ec;
    std::string file = fs::weakly_canonical(where.file, ec).string();
    if (ec) file = where.file;
    return where.entry.empty() ? file : file + "!" + Lower(where.entry);
}

std::vector<uint8_t> ZipArchive::Write(std::vector<NewEntry> entries, std::string* error) {
    std::sort(entries.begin(), entries.end(), [](const NewEntry& a, const NewEntry& b) { return a.name < b.name; });
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!IsSafeEntryName(entries[i].name)) {
            *error = "'" + entries[i].name + "' is not a valid entry name";
            return {};
        }
        if (i > 0 && entries[i].name == entries[i - 1].name) {
            *error = "entry '" + entries[i].name + "' is given twice";
            return {};
        }
    }
    // 2020-01-01 00:00 local time in DOS terms; any fixed value keeps the output reproducible.
    constexpr time_t kFixedTime = 1577836800;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* zip = target ? zip_open_from_source(target, ZIP_TRUNCATE, &err) : nullptr;
    if (zip == nullptr) {
        *error = "cannot create archive: " + ErrorText(&err);
        if (target) zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    zip_source_keep(target);  // read back after closing
    bool ok = true;
    for (const NewEntry& e : entries) {
        zip_source_t* data = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            *error = "cannot add '" + e.name + "': " + ErrorText(zip_get_error(zip));
            ok = false;
            break;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(zip, i, kFixedTime, 0);
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    if (!ok) {
        zip_discard(zip);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    if (zip_close(zip) != 0) {
        *error = "cannot write archive: " + ErrorText(zip_get_error(zip));
        zip_discard(zip);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    std::vector<uint8_t> out;
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            if (zip_source_read(target, out.data(), out.size()) != size) out.clear();
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&err);
    if (out.empty()) *error = "cannot read the written archive back";
    return out;
}

}  // namespace engine
