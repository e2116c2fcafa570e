/*
 * Compares the client's data folder with what the content server lists. The packed server list is
 * decoded and parsed first, and a failure there ends the check, since nothing can be compared
 * without it. The same decoded bytes then give the reference checksum for the current list, and
 * the parsed entries drive a pass over the resources. Mismatches are collected on the way, so one
 * report can show several.
 */
#include "app/DemoCheck.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error, so a missing server list still
// goes on to the decoder.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rounds up to whole KiB, at least 1: 1024 bytes give 1, 1025 give 2. Zero is split off because
// bytes - 1 would wrap around.
int SizeKiB(uintmax_t bytes) { return bytes == 0 ? 1 : static_cast<int>((bytes - 1) / 1024 + 1); }

}  // namespace

DataFolderReport CheckDataFolder(const std::string& serverFolder, const std::string& dataFolder) {
    DataFolderReport report;
    std::string error;
    const auto packedList = ReadAll(fs::path(serverFolder) / "NewResourceList.ab");
    const auto listBytes = Base::LzmaContainer::Decode(packedList, &error);
    if (!listBytes) {
        report.problems.push_back("the server's list does not decode: " + error);
        return report;
    }
    std::istringstream listStream(std::string(listBytes->begin(), listBytes->end()));
    const auto serverList = Base::ResourceManager::LoadResourceDatas(listStream);
    if (!serverList) {
        report.problems.push_back("the server's list is unreadable");
        return report;
    }
    const std::string currentList = dataFolder + "NewResourceList.ab";
    report.listMatches = fs::exists(currentList) && FileHelper::GetFileCrc(currentList) ==
                                                        FileHelper::GetCrc(std::span<const uint8_t>(*listBytes));
    if (!report.listMatches) report.problems.push_back("the data folder's current list is not the server's");

    for (const auto& [key, record] : serverList->resources()) {
        // An entry ends as downloaded, packaged or one problem line, so the two counters can add
        // up to less than listed.
        ++report.listed;
        const std::string file = dataFolder + Base::ResourceManager::GetResourceFileName(key, record.suffix());
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            const std::string name = Base::ResourceManager::GetResourceFileName(key, record.suffix());
            if (Base::ResourceManager::HasStreamingFile(name, key)) {
                ++report.packaged;
            } else {
                report.problems.push_back(key + ": neither downloaded nor in the package");
            }
            continue;
        }
        const uintmax_t bytes = fs::file_size(file, ec);
        const uint32_t crc = FileHelper::GetFileCrc(file);
        if (crc != record.crc() || SizeKiB(bytes) != record.size()) {
            report.problems.push_back(key + ": size or CRC differs from the server's list");
            continue;
        }
        ++report.downloaded;
    }
    return report;
}
