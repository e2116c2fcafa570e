#include "app/pack/PackageWriter.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/pack/ArchivePacker.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "net/Rc4.h"
#include "platform/engine/assets/Package.h"
#include "resources/TextCase.h"

std::vector<uint8_t> PackageWriter::Package(const ContentFolder& content, const std::vector<PackedResource>& resources,
                                            const std::vector<uint8_t>& list,
                                            const std::optional<std::vector<uint8_t>>& paths) {
    const std::string assets(engine::Package::kAssetsFolder);
    const std::string streaming = assets + content.resourceRoot.substr(1);
    std::vector<ZipEntry> entries;
    std::set<std::string> names;  // lower-cased: the package is searched ignoring case
    auto add = [&](std::string name, std::vector<uint8_t> bytes) {
        if (!names.insert(Base::ToLowerText(name)).second) {
            throw PackError("package: two files would be packaged as \"" + name + "\" (check \"packageName\")");
        }
        entries.push_back({std::move(name), std::move(bytes), true});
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

    for (const auto& r : resources) {
        if (!r.plan.packaged) continue;
        std::vector<uint8_t> bytes = r.bytes;
        if (r.plan.kind == ResourceKind::Bundle && !content.bundleKey.empty()) {
            Rc4::rc4_encrypt(content.bundleKey.data(), bytes.data(), content.bundleKey.size(), bytes.size());
        }
        add(streaming + ListWriter::PackagedName(r.plan), std::move(bytes));
    }
    return ArchivePacker::Zip(std::move(entries));
}
