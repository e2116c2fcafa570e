/*
 * Names the served files, lays resources out in combined files and encodes the list. PlaceCombined
 * only computes ranges from the recorded sizes; WriteCombined later finds the members by their
 * rootname, joins their files and checks each range against the bytes written. ListFiles takes
 * list bytes that are already final, so the ranges must be set before that list is built.
 */
#include "app/pack/ServerFolderWriter.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <set>

#include "app/pack/ContentFolder.h"
#include "app/pack/ManyFilesWriter.h"
#include "app/pack/PackError.h"
#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "resources/ResourceManager.h"

std::string ServerFolderWriter::ServedName(const PlannedResource& r) { return r.key + (r.suffix.empty() ? ".ab" : r.suffix); }

void ServerFolderWriter::PlaceCombined(const std::vector<ContentCombined>& groups,
                                       std::vector<PackedResource>& resources) {
    // Starts with the folder's fixed names; resource names follow, then each group's name as it is
    // accepted, so two groups of the same name collide too.
    std::set<std::string> taken = {kVersionFile, kListFile, "patchs.txt"};
    for (const auto& r : resources) taken.insert(ServedName(r.plan));
    for (const auto& group : groups) {
        if (!taken.insert(group.name).second) {
            throw PackError("combined file \"" + group.name + "\": the server folder already has a file of that name");
        }
        int64_t offset = 0;
        for (const auto& name : group.resources) {
            PackedResource* member = nullptr;
            for (auto& r : resources) {
                if (r.plan.name == name) member = &r;
            }
            if (!member) {
                throw PackError("combined file \"" + group.name + "\": \"" + name +
                                "\" is no resource (name a bundle by its first asset, a file, or a packed archive)");
            }
            // A set rootname marks a resource as placed, which also stops a name listed twice in
            // the same group.
            if (!member->rootname.empty()) {
                throw PackError("combined file \"" + group.name + "\": \"" + name + "\" is already in \"" +
                                member->rootname + "\"");
            }
            // Added in 64 bits so that the limit is tested before the casts to int32. Members of
            // 100 and 50 bytes get [0, 100) and [100, 150).
            const int64_t end = offset + static_cast<int64_t>(member->size);
            if (end > INT32_MAX) throw PackError("combined file \"" + group.name + "\" grows past 2 GiB");
            member->rootname = group.name;
            member->startpos = static_cast<int32_t>(offset);
            member->endpos = static_cast<int32_t>(end);
            offset = end;
        }
    }
}

std::map<std::string, std::vector<uint8_t>> ServerFolderWriter::ListFiles(const ContentFolder& content,
                                                                          const std::vector<uint8_t>& list) {
    std::map<std::string, std::vector<uint8_t>> files;
    const std::string version =
        content.clientVersion + " " + std::to_string(FileHelper::GetCrc(list)) + " " + content.versionText;
    files[kVersionFile].assign(version.begin(), version.end());

    std::string error;
    auto packedList = Base::LzmaContainer::Encode(list, &error, kListEffort);
    if (!packedList) throw PackError("LZMA container of the resource list: " + error);
    files[kListFile] = std::move(*packedList);
    return files;
}

void ServerFolderWriter::WriteCombined(const std::filesystem::path& folder, const std::vector<PackedResource>& resources,
                                       const ManyFilesWriter* made) {
    // Holds pointers into `resources`, not copies: open() below derives a resource's slot from its
    // address.
    std::map<std::string, std::vector<const PackedResource*>> combined;
    for (const auto& r : resources) {
        if (!r.rootname.empty()) combined[r.rootname].push_back(&r);
    }
    const auto open = [&](const PackedResource& r) {
        const std::filesystem::path placed = folder / ServedName(r.plan);
        if (!made) return std::ifstream(placed, std::ios::binary);
        // The element's position in the vector is its slot in `made`, so `resources` must have the
        // same order as when the files were handed over.
        return ManyFilesWriter::Open(made->WorkPath(static_cast<size_t>(&r - resources.data()), ServedName(r.plan)), placed);
    };
    for (auto& [name, members] : combined) {
        // Members were collected in resource order, which may differ from the order the group
        // names them in.
        std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->startpos < b->startpos; });
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        for (const auto* m : members) {
            if (m->size == 0) continue;  // nothing to copy, and copying nothing marks the stream failed
            std::ifstream in = open(*m);
            // The position after each copy must equal the listed end: a member at [100, 150) has
            // to leave the stream at 150. A file shorter or longer than its recorded size is
            // caught here.
            if (!in.is_open() || !(out << in.rdbuf()) ||
                static_cast<uint64_t>(out.tellp()) != static_cast<uint64_t>(m->endpos)) {
                throw PackError((folder / name).string() + ": cannot be written");
            }
        }
        // Buffered bytes may reach the disk only now, so a late write error shows here.
        if (!out.flush()) throw PackError((folder / name).string() + ": cannot be written");
    }
}
