#include "app/pack/PackageWriter.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/pack/ArchivePacker.h"
#include "app/pack/ManyFilesWriter.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "app/pack/ServerFolderWriter.h"
#include "platform/engine/assets/Package.h"
#include "resources/TextCase.h"

void PackageWriter::Write(const std::filesystem::path& file, const ContentFolder& content,
                          const std::vector<PackedResource>& resources, const std::vector<uint8_t>& list,
                          const std::optional<std::vector<uint8_t>>& paths, const std::filesystem::path& servedFolder,
                          const ManyFilesWriter* made, void (*progress)(double fraction, void* context), void* context) {
    const std::string assets(engine::Package::kAssetsFolder);
    const std::string streaming = assets + content.resourceRoot.substr(1);
    std::vector<ZipEntry> entries;
    entries.reserve(resources.size() + 6);
    std::set<std::string> names;  // lower-cased: the package is searched ignoring case
    auto add = [&](std::string name, std::vector<uint8_t> bytes, std::string sourceFile = {},
                   std::vector<uint8_t> cipherKey = {}, std::string stagedFile = {}) {
        if (!names.insert(Base::ToLowerText(name)).second) {
            throw PackError("package: two files would be packaged as \"" + name + "\" (check \"packageName\")");
        }
        entries.push_back(
            {std::move(name), std::move(bytes), true, std::move(sourceFile), std::move(cipherKey), std::move(stagedFile)});
    };

    const nlohmann::json manifest = {
        {"identifier", content.identifier},
        {"versionName", content.versionName},
        {"versionCode", content.versionCode},
        // What a later pack's patch folder lists as the version its patch applies to.
        {"clientVersion", content.clientVersion},
    };
    const std::string manifestText = manifest.dump(2) + "\n";
    entries.push_back({std::string(engine::Package::kManifestEntry), {manifestText.begin(), manifestText.end()}, false});

    add(assets + "root.txt", {content.resourceRoot.begin(), content.resourceRoot.end()});
    add(assets + "setting.txt", ListWriter::BuildSettings(content.settings));
    add(streaming + "NewResourceList.ab", list);
    if (paths) add(streaming + "paths.ab", *paths);
    if (!content.bundleKey.empty()) add(streaming + "info.dat", content.bundleKey);

    for (size_t i = 0; i < resources.size(); ++i) {
        const PackedResource& r = resources[i];
        if (!r.plan.packaged) continue;
        const bool enciphered = r.plan.kind == ResourceKind::Bundle && !content.bundleKey.empty();
        const std::string served = ServerFolderWriter::ServedName(r.plan);
        add(streaming + ListWriter::PackagedName(r.plan), {}, (servedFolder / served).string(),
            enciphered ? content.bundleKey : std::vector<uint8_t>{}, made ? made->WorkPath(i, served).string() : std::string());
    }
    ArchivePacker::ZipToFile(file.string(), std::move(entries), progress, context);
}
