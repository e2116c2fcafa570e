#pragma once
// PackageWriter: the package, a zip whose "manifest.json" gives the application's identity (and
// the client version, "clientVersion") and whose "assets/" entries are the packaged files:
//
//   assets/root.txt, assets/setting.txt          at the top of the package folder
//   assets/<root>NewResourceList.ab              the list the package was built with
//   assets/<root>paths.ab, assets/<root>info.dat when there are package names / a bundle key
//   assets/<root><packaged name>                 every resource in the install set or not optional
//
// Packaged entries are stored uncompressed so that a bundle can be read in place from the
// package. With a bundle key, packaged bundles (not raw files, not the archives) are
// RC4-enciphered with it; the content server keeps the plain files the list's CRCs describe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/pack/ListWriter.h"

struct ContentFolder;

class PackageWriter {
public:
    PackageWriter() = delete;
    // Writes the package to `file`, taking each packaged resource's bytes from its file in
    // `servedFolder` (the content server's folder, see ServerFolderWriter::ServedName) one at a
    // time. `progress` as ArchivePacker::ZipToFile's.
    static void Write(const std::filesystem::path& file, const ContentFolder& content,
                      const std::vector<PackedResource>& resources, const std::vector<uint8_t>& list,
                      const std::optional<std::vector<uint8_t>>& paths, const std::filesystem::path& servedFolder,
                      void (*progress)(double fraction, void* context) = nullptr, void* context = nullptr);
};
