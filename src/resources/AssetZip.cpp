#include "resources/AssetZip.h"

#include <zip.h>

#include <filesystem>
#include <sstream>

#include "log/Debugger.h"
#include "resources/TextCase.h"
#include "platform/engine/assets/ZipLayout.h"

namespace {

std::string IndexName(std::string_view name) {
    std::string normalized(name);
    for (char& c : normalized) {
        if (c == '\\') c = '/';
    }
    return Base::ToLowerText(normalized);
}

void LogInitError(const std::string& message, const std::string& path) {
    Debugger::LogError("AssetZip.init error!" + message + ",StackTrace:  at Base.AssetZip.Init(" + path + ")");
}

}  // namespace

AssetZip::~AssetZip() { Release(); }

void AssetZip::Init(const std::string& filepath, const std::string& password) {
    Release();
    std::error_code ec;
    if (!std::filesystem::exists(filepath, ec)) return;
    std::lock_guard<std::mutex> guard(mLock);
    int code = 0;
    zip_t* archive = zip_open(filepath.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        LogInitError(engine::ZipLayout::OpenFailure(filepath, code), filepath);
        return;
    }
    if (!password.empty() && zip_set_default_password(archive, password.c_str()) != 0) {
        LogInitError(zip_strerror(archive), filepath);
        zip_discard(archive);
        return;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name || !*name) continue;
        std::string key = IndexName(name);
        if (key.back() == '/') continue;  // folders
        // Two entries folding to one name: the first one is served, as a name lookup would.
        if (mZipEntrys.emplace(key, static_cast<uint64_t>(i)).second) mNames.push_back(std::move(key));
    }
    mZipfile = archive;
    mPath = filepath;
}

bool AssetZip::IsOpen() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mZipfile != nullptr;
}

std::string AssetZip::Path() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mPath;
}

std::optional<std::string> AssetZip::ReadEntry(uint64_t index, uint64_t maxSize, Refused& refusal) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(mZipfile, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        refusal = {std::string("its size cannot be read: ") + zip_strerror(mZipfile), true};
        return std::nullopt;
    }
    const uint64_t declared = stat.size;
    if (declared > maxSize) {
        refusal = {"it declares " + std::to_string(declared) + " bytes, more than the " + std::to_string(maxSize) +
                       " allowed for it",
                   false};
        return std::nullopt;
    }
    zip_file_t* entry = zip_fopen_index(mZipfile, index, 0);
    if (!entry) {
        refusal = {std::string("it cannot be opened: ") + zip_strerror(mZipfile), true};
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(declared), '\0');
    uint64_t got = 0;
    // Read to the declared size, then once more: that read must find the end, where the reader
    // checks the checksum.
    for (;;) {
        char probe = 0;
        const bool atEnd = got == declared;
        const zip_int64_t n = atEnd ? zip_fread(entry, &probe, 1) : zip_fread(entry, bytes.data() + got, declared - got);
        if (n < 0) {
            refusal = {std::string("it is damaged: ") + zip_file_strerror(entry), true};
        } else if (n > 0 && atEnd) {
            refusal = {"it inflates past its declared " + std::to_string(declared) + " bytes", true};
        } else if (n == 0 && !atEnd) {
            refusal = {"it ends after " + std::to_string(got) + " of its declared " + std::to_string(declared) + " bytes",
                       true};
        } else if (n > 0) {
            got += static_cast<uint64_t>(n);
            continue;
        }
        break;
    }
    zip_fclose(entry);
    if (!refusal.why.empty()) return std::nullopt;
    return bytes;
}

std::unique_ptr<std::istream> AssetZip::FindFileStream(std::string_view file, uint64_t maxSize) {
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mZipfile ? mZipEntrys.find(Base::ToLowerText(file)) : mZipEntrys.end();
    if (found == mZipEntrys.end()) {
        Debugger::LogError("file: " + std::string(file) + " not find!");
        return nullptr;
    }
    if (const auto refused = mRefused.find(found->second); refused != mRefused.end() && refused->second.byData) {
        Debugger::LogError("file: " + std::string(file) + " was refused: " + refused->second.why);
        return nullptr;
    }
    try {
        Refused refusal;
        std::optional<std::string> bytes = ReadEntry(found->second, maxSize, refusal);
        if (!bytes) {
            Debugger::LogError("file: " + std::string(file) + " refused: " + refusal.why);
            mRefused[found->second] = std::move(refusal);
            return nullptr;
        }
        return std::make_unique<std::istringstream>(std::move(*bytes), std::ios::in | std::ios::binary);
    } catch (const std::exception& e) {
        Debugger::LogException("file: " + std::string(file) + " cannot be read: " + e.what());
        return nullptr;
    }
}

bool AssetZip::ExistsFile(std::string_view file) const {
    std::lock_guard<std::mutex> guard(mLock);
    return mZipEntrys.count(Base::ToLowerText(file)) != 0;
}

std::string AssetZip::Refusal(std::string_view file) const {
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mZipEntrys.find(Base::ToLowerText(file));
    if (found == mZipEntrys.end()) return {};
    const auto refused = mRefused.find(found->second);
    return refused == mRefused.end() ? std::string() : refused->second.why;
}

void AssetZip::EachAllFile(const std::function<void(const std::string&)>& fun) const {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(mLock);
        names = mNames;
    }
    // Called without the lock so that fun may use this archive.
    for (const auto& name : names) fun(name);
}

bool AssetZip::GetStoredDataOffset(std::string_view file, int64_t& offset) const {
    offset = 0;
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mZipfile ? mZipEntrys.find(Base::ToLowerText(file)) : mZipEntrys.end();
    if (found == mZipEntrys.end()) return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(mZipfile, found->second, 0, &stat) != 0) return false;
    const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_COMP_SIZE;
    if ((stat.valid & needed) != needed || stat.comp_method != ZIP_CM_STORE || stat.encryption_method != ZIP_EM_NONE) {
        return false;
    }
    const char* rawName = zip_get_name(mZipfile, found->second, ZIP_FL_ENC_RAW);
    if (!rawName) return false;
    std::string error;
    const auto data = engine::ZipLayout::DataOffset(mPath, found->second, rawName, stat.comp_size, &error);
    if (!data || *data > static_cast<uint64_t>(INT64_MAX)) {
        Debugger::LogError("file: " + std::string(file) + " has no readable data offset in " + mPath + ": " + error);
        return false;
    }
    offset = static_cast<int64_t>(*data);
    return true;
}

void AssetZip::Release() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mZipfile) zip_discard(mZipfile);  // read-only: nothing to write back
    mZipfile = nullptr;
    mPath.clear();
    mZipEntrys.clear();
    mNames.clear();
    mRefused.clear();
}
