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
#include "base/LzmaContainer.h"

struct ContentCombined;
struct ContentFolder;
class ManyFilesWriter;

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
    // The combined files, made in `folder` from their members' own files there (with `made`,
    // resources[i]'s file may still be at made->WorkPath(i, ...)).
    static void WriteCombined(const std::filesystem::path& folder, const std::vector<PackedResource>& resources,
                              const ManyFilesWriter* made = nullptr);

    static constexpr const char* kVersionFile = "newversion.txt";
    static constexpr const char* kListFile = "NewResourceList.ab";
    // How hard the served list is compressed: the slow mode's parsing over short 3-byte hash
    // chains, with a 1 MiB dictionary (the encoder then needs about 10 MB instead of 64). Chosen by
    // the list_lzma_preset benchmark; encode time, bytes on the wire and decode time, measured on
    // a loaded machine:
    //
    //   list (bytes)                      preset 2 (before)      preset 6               this
    //   packed 100,000 assets (9.8 MB)    6.7 s  32.3 %  222 ms  10.4 s 25.8 %  200 ms  1.9 s  27.3 %  216 ms
    //   100,000 entries, 1-3 deps (15 MB) 17.4 s 30.9 %  361 ms  17.4 s 24.7 %  280 ms  2.8 s  37.3 %  433 ms
    //   the demo's (2.8 KB)               0.3 ms 1364 B          0.6 ms 1291 B          0.5 ms 1299 B
    //
    // Preset 0 is about as fast but 43.6 % on the list with dependencies; binary trees or 4-byte
    // chains find the dependency keys' repeats (down to 25-33 %) but take 5-12 s, longer than the
    // rest of the pack. The list compresses beside the package's writing, so this takes no time
    // of its own at 100,000 assets.
    static constexpr Base::LzmaContainer::Effort kListEffort = {
        .preset = 6,
        .maxDictionary = 1u << 20,
        .matchFinder = Base::LzmaContainer::MatchFinder::HashChain3,
        .optimalParse = true,
        .niceLength = 64,
        .depth = 4,
    };
};
