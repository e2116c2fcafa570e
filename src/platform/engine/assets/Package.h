#pragma once
// The installed application package: a zip archive whose "assets/" entries are the packaged files
// and whose "manifest.json" entry gives the application's identity:
//   {"identifier": "com.zorv.client", "versionName": "1.2.0", "versionCode": 57}
//
// Open() makes the package the current one and hands its path and identity to Application.
// Packaged files are named below "assets/" and found ignoring case; a bundle inside the package
// is loaded with AssetBundle::LoadFromFile(EntryPath(name)), the "package!assets/name" form.
// Lookups may come from any thread (the update flow asks from a worker); reads are serialised.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/ZipArchive.h"

namespace engine {

class Package {
    struct PassKey {};

public:
    static constexpr std::string_view kManifestEntry = "manifest.json";
    static constexpr std::string_view kAssetsFolder = "assets/";
    // A packaged file bigger than this is refused rather than read whole.
    static constexpr uint64_t kMaxFileSize = uint64_t{1} << 31;

    // Null (logged) for a missing or corrupt archive or a missing or bad manifest; the current
    // package and Application stay as they were then.
    static std::shared_ptr<Package> Open(const std::string& path);
    // The package Open() made current, or null.
    static std::shared_ptr<Package> Current();
    // Forgets the current package (Application keeps the identity it was given).
    static void Close();

    Package(std::string path, std::shared_ptr<ZipArchive::Shared> archive, PassKey);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Absolute path of the package file.
    const std::string& path() const { return path_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& versionName() const { return versionName_; }
    int versionCode() const { return versionCode_; }

    // `name` is below "assets/" ("GameResources/root.txt").
    bool Exists(std::string_view name) const;
    // The whole file; nothing (logged) when missing, too big or damaged.
    std::optional<std::vector<uint8_t>> Read(std::string_view name) const;
    // Every packaged file's name below "assets/", as stored.
    std::vector<std::string> AssetNames() const;
    // The path form that names a packaged file: path() + "!assets/" + name.
    std::string EntryPath(std::string_view name) const;

private:
    bool ReadManifest(std::string* error);

    std::string path_;
    // Shared with reads of "package!assets/..." paths: the package file is opened and indexed once.
    std::shared_ptr<ZipArchive::Shared> shared_;
    const ZipArchive& archive() const { return *shared_->archive; }
    std::string identifier_;
    std::string versionName_;
    int versionCode_ = 0;
};

}  // namespace engine
