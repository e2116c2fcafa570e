#pragma once
// ListWriter: the resource list, the package file names ("paths.ab"), the build settings file
// ("setting.txt") and "root.txt", as bytes.
//
// Lists are written in the deterministic form (map entries in ascending key order): the packaged
// list and the server list are the same bytes, so a freshly installed client whose list CRC
// matches "newversion.txt" downloads nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pack/BundlePlanner.h"

struct ContentSettings;

// A resource once its file is made: the file itself lies in the content server's folder, as the
// server serves it and the data folder keeps it; the list needs only its CRC and size.
struct PackedResource {
    PlannedResource plan;
    uint32_t crc = 0;            // CRC-32 of the file
    uint64_t size = 0;           // bytes of the file
    std::string rootname;        // combined file on the content server, or empty
    int32_t startpos = 0;
    int32_t endpos = 0;
};

class ListWriter {
public:
    ListWriter() = delete;

    // NewResourceDatas of every resource: path, type, CRC and size in KiB of its file, depends,
    // suffix and the combined-file range.
    static std::vector<uint8_t> ResourceList(const std::vector<PackedResource>& resources);
    // ResourcePaths of the packaged resources with a package name of their own; nothing when
    // every packaged name is the bundle file name.
    static std::optional<std::vector<uint8_t>> ResourcePaths(const std::vector<PackedResource>& resources);
    // The packaged file name of a resource, below the packaged resource root.
    static std::string PackagedName(const PlannedResource& resource);
    // The settings record as ASCII JSON, RC4-enciphered with the default key.
    static std::vector<uint8_t> BuildSettings(const ContentSettings& settings);
    // Size in KiB as lists carry it: rounded up, and 1 for an empty file.
    static int32_t SizeKiB(size_t bytes);
};
