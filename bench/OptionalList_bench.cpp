// GetOptionalNeedDownladList over 5,000 keys whose files are in the data folder and current,
// against FileHelper::GetFileCrc over the same files: deciding that nothing needs a download
// should cost no more than the CRCs it has to compute.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "base/FileHelper.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"

namespace {

// Fills a temporary data folder with 5,000 files and a resource list that records the CRC and size
// of each, then times one query per key against computing the CRC of each file. The application's
// paths are set before the manager loads its settings, and the files and list are on disk before
// the list is loaded. As the files match the list, the queries must return nothing, and the
// benchmark throws if they don't.
constexpr int kKeys = 5000;
constexpr size_t kFileSize = 4096;

// fclose is checked too, because buffered bytes may fail to reach the disk only at that point.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

ZORV_BENCH(optional_list) {
    engine::Console::SetEcho(false);
    // The process id keeps runs at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-optional-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    engine::Application::SetPersistentDataPath(folder.string());
    engine::Application::SetPackagePath("");
    StreamingAssetLoad::Release();
    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();

    Base::NewResourceDatas list;
    std::vector<std::string> keys;
    std::vector<std::string> files;
    for (int i = 0; i < kKeys; ++i) {
        const std::string name = "Songs/Song_" + std::to_string(i) + "/Song.prefab";
        keys.push_back(Base::ResourceManager::ResourceKeyOf(name));
        std::string bytes(kFileSize, '\0');
        // Byte b of file i is (31 * b + i) mod 256, so file 1 begins 1, 32, 63. The contents
        // repeat every 256 files.
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + static_cast<size_t>(i)) & 0xFF);
        const auto path = std::filesystem::path(Base::ResourceManager::DataPath) /
                          Base::ResourceManager::GetResourceFileName(keys.back());
        std::filesystem::create_directories(path.parent_path());
        WriteBytes(path, bytes);
        files.push_back(path.string());
        Base::NewResourceData& d = (*list.mutable_resources())[keys.back()];
        d.set_path("Assets/GameResources/" + name);
        d.set_type(Base::Optional_1);
        // Computed from the same bytes that were written, which is what makes the file count as
        // current.
        d.set_crc(FileHelper::GetCrc(bytes));
        // The size is recorded in KiB, so 4,096 bytes become 4.
        d.set_size(static_cast<int>(kFileSize / 1024));
    }
    if (!Base::ResourceManager::SaveResourceDatas(Base::ResourceManager::DataPath + "NewResourceList.ab", list)) {
        throw std::runtime_error("cannot write the list");
    }
    manager.LoadResourceList();
    // A short or absent list would make the queries below measure something else, so the count has
    // to match exactly.
    if (!manager.ResourceList() || manager.ResourceList()->resources_size() != kKeys) {
        throw std::runtime_error("the list did not load");
    }

    // Adds up over every timed pass, so a single file listed in any of them is caught by the check
    // afterwards.
    size_t needed = 0;
    const double ours = bench::TimePerCall(
        [&] {
            for (const std::string& key : keys) needed += manager.GetOptionalNeedDownladList(key).size();
        },
        0.3, 5);
    if (needed != 0) throw std::runtime_error("current files were listed for download");
    uint32_t sum = 0;
    // One call covers all the files, as one call above covers all the keys, so both figures are
    // the time for a whole pass.
    const double anchor = bench::TimePerCall(
        [&] {
            for (const std::string& file : files) sum += FileHelper::GetFileCrc(file);
        },
        0.3, 5);
    bench::Report("GetOptionalNeedDownladList 5,000 current keys", ours * 1e3, "FileHelper::GetFileCrc of the files",
                  anchor * 1e3, "ms", bench::Kind::Cost);
    char text[64];
    std::snprintf(text, sizeof text, "%u", sum);
    bench::Note("CRC sum (keeps the anchor's work)", text);
    // With an error code passed in, a folder that can't be removed doesn't throw after the results
    // are reported.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
