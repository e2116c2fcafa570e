#pragma once
// ServerFolderWriter: the content server's folder, the one the client's resource URL points at
// (the gateway's resource URL + "Android/").
//
//   newversion.txt       client version, CRC-32 of the list, version text (single spaces)
//   NewResourceList.ab   the resource list as an LZMA container (the CRC is the decompressed list's)
//   <key><suffix>        one file per resource, ".ab" for bundles; no two-character folder
//   <combined name>      optional: resources back to back, each at [startpos, endpos) as listed
//
// Combined groups are placed before the list is written, since the list carries their ranges.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/pack/ListWriter.h"

struct ContentCombined;
struct ContentFolder;

class ServerFolderWriter {
public:
    ServerFolderWriter() = delete;

    // Sets rootname, startpos and endpos of every resource a group names. PackError for a name
    // that is no resource, a resource in two groups, a file name the folder already uses, or a
    // combined file past the 2 GiB that int32 offsets reach.
    static void PlaceCombined(const std::vector<ContentCombined>& groups, std::vector<PackedResource>& resources);

    // The name of a resource's own file in the folder.
    static std::string ServedName(const PlannedResource& resource);
    // "newversion.txt" and the packed list, by name.
    static std::map<std::string, std::vector<uint8_t>> ListFiles(const ContentFolder& content,
                                                                 const std::vector<uint8_t>& list);
    // The combined files, made in `folder` from their members' own files there.
    static void WriteCombined(const std::filesystem::path& folder, const std::vector<PackedResource>& resources);

    static constexpr const char* kVersionFile = "newversion.txt";
    static constexpr const char* kListFile = "NewResourceList.ab";
    // The LZMA preset of the served list, chosen by the list_lzma_preset benchmark: at 100,000
    // entries it encodes in half the time of preset 6, decodes as fast, and is a quarter larger.
    static constexpr int kListPreset = 2;
};
