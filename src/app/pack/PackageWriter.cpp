/*
 * Lists the package's files as entries, then passes them to ArchivePacker to be written. Small
 * files carry their bytes, while the resource list and the packaged resources carry a callback
 * that supplies them later, so the resources need not all be in memory together. The callbacks
 * refer to Write's arguments and locals, so they are valid only until Write returns.
 */
#include "app/pack/PackageWriter.h"

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/pack/ArchivePacker.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "app/pack/ServerFolderWriter.h"
#include "net/Rc4.h"
#include "platform/engine/assets/Package.h"
#include "resources/TextCase.h"

namespace {

// The packaged resources' files, read when the package writer reaches them, so that the entries
// hold only their names until then.
struct PackagedFiles {
    // References, not copies: the resources, folder and key must outlive every call to Read.
    const std::vector<PackedResource>& resources;
    const std::filesystem::path& servedFolder;
    const std::vector<uint8_t>& bundleKey;

    std::vector<uint8_t> Read(size_t i) const {
        const PackedResource& r = resources[i];
        const std::filesystem::path file = servedFolder / ServerFolderWriter::ServedName(r.plan);
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes = ArchivePacker::ReadWhole(in, file.string());
        // Only bundles are enciphered, and only when there is a key. This changes the bytes in
        // memory, so the served file stays as it is.
        if (r.plan.kind == ResourceKind::Bundle && !bundleKey.empty()) {
            Rc4::rc4_encrypt(bundleKey.data(), bytes.data(), bundleKey.size(), bytes.size());
        }
        return bytes;
    }
};

}  // namespace

void PackageWriter::Write(const std::filesystem::path& file, const ContentFolder& content,
                          const std::vector<PackedResource>& resources, const std::vector<uint8_t>& list,
                          const std::optional<std::vector<uint8_t>>& paths, const std::filesystem::path& servedFolder,
                          void (*progress)(double fraction, void* context), void* context) {
    const std::string assets(engine::Package::kAssetsFolder);
    // The root's first character is dropped, so "/a/" adds "a/" to the assets folder. The root
    // must not be empty, since substr(1) throws on an empty string.
    const std::string streaming = assets + content.resourceRoot.substr(1);
    const PackagedFiles files{resources, servedFolder, content.bundleKey};
    std::vector<ZipEntry> entries;
    // Six more for the manifest, root.txt, setting.txt, the resource list, paths.ab and info.dat.
    entries.reserve(resources.size() + 6);
    {
        std::set<std::string> names;  // lower-cased: the package is searched ignoring case
        auto add = [&](std::string name, std::vector<uint8_t> bytes, std::function<std::vector<uint8_t>()> data = {}) {
            // The set holds the lower-cased name while the entry keeps its own case, so "A.ab" and
            // "a.ab" collide here.
            if (!names.insert(Base::ToLowerText(name)).second) {
                throw PackError("package: two files would be packaged as \"" + name + "\" (check \"packageName\")");
            }
            entries.push_back({std::move(name), std::move(bytes), true, {}, {}, std::move(data)});
        };

        const nlohmann::json manifest = {
            {"identifier", content.identifier},
            {"versionName", content.versionName},
            {"versionCode", content.versionCode},
            // What a later pack's patch folder lists as the version its patch applies to.
            {"clientVersion", content.clientVersion},
        };
        const std::string manifestText = manifest.dump(2) + "\n";
        // Added directly because `add` sets the third field to true, and the manifest needs false.
        entries.push_back({std::string(engine::Package::kManifestEntry), {manifestText.begin(), manifestText.end()}, false});

        add(assets + "root.txt", {content.resourceRoot.begin(), content.resourceRoot.end()});
        add(assets + "setting.txt", ListWriter::BuildSettings(content.settings));
        add(streaming + "NewResourceList.ab", {}, [&list] { return list; });  // copied only while written
        if (paths) add(streaming + "paths.ab", *paths);
        // Depends on the same condition as the enciphering in Read, so a package with enciphered
        // bundles also holds their key.
        if (!content.bundleKey.empty()) add(streaming + "info.dat", content.bundleKey);

        for (size_t i = 0; i < resources.size(); ++i) {
            if (!resources[i].plan.packaged) continue;
            // The index is captured by value because `i` changes with each round, whereas `files`
            // lives until Write ends.
            add(streaming + ListWriter::PackagedName(resources[i].plan), {}, [&files, i] { return files.Read(i); });
        }
    }
    ArchivePacker::ZipToFile(file.string(), std::move(entries), progress, context);
}
