#include "resources/AssetZip.h"

#include <zip.h>

#include <filesystem>
#include <sstream>

#include "log/Debugger.h"
#include "resources/TextCase.h"
#include "resources/ZipLayout.h"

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
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        LogInitError(zip_error_strerror(&error), filepath);
        zip_error_fini(&error);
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

std::unique_ptr<std::istream> AssetZip::FindFileStream(std::string_view file) {
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mZipfile ? mZipEntrys.find(Base::ToLowerText(file)) : mZipEntrys.end();
    if (found == mZipEntrys.end()) {
        Debugger::LogError("file: " + std::string(file) + " not find!");
        return nullptr;
    }
    zip_file_t* entry = zip_fopen_index(mZipfile, found->second, 0);
    if (!entry) {
        Debugger::LogError("file: " + std::string(file) + " cannot be opened: " + zip_strerror(mZipfile));
        return nullptr;
    }
    try {
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(entry, chunk, sizeof chunk);
            if (n < 0) {
                Debugger::LogError("file: " + std::string(file) + " cannot be read: " + zip_file_strerror(entry));
                zip_fclose(entry);
                return nullptr;
            }
            if (n == 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
        }
        zip_fclose(entry);
        return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
    } catch (const std::exception& e) {
        zip_fclose(entry);
        Debugger::LogException("file: " + std::string(file) + " cannot be read: " + e.what());
        return nullptr;
    }
}

bool AssetZip::ExistsFile(std::string_view file) const {
    std::lock_guard<std::mutex> guard(mLock);
    return mZipEntrys.count(Base::ToLowerText(file)) != 0;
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
    const auto data = Base::ZipLayout::DataOffset(mPath, found->second, rawName, stat.comp_size, &error);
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
}
