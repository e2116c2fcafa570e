// LoadAssetBundle of a 200-bundle dependency tree packaged in the package, against reading the
// same bundle bytes out of the package zip with libzip alone (the archive work every load needs
// before a single asset is indexed).
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"

namespace {

constexpr int kBundles = 200;
constexpr int kAssetsPerBundle = 4;
const std::string kRoot = "assets/GameResources/";

std::string BundleName(int i) { return "UI/Tree/Node_" + std::to_string(i) + ".prefab"; }

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create the package");
    for (const Entry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        // Stored, as the packer stores packaged files so that bundles read in place.
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            throw std::runtime_error("cannot add " + e.name);
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write the package");
}

// A binary tree: bundle i depends on bundles 2i+1 and 2i+2, so loading bundle 0 loads all.
std::vector<std::string> BuildPackage(const std::string& path) {
    std::vector<std::string> keys;
    for (int i = 0; i < kBundles; ++i) keys.push_back(Base::ResourceManager::ResourceKeyOf(BundleName(i)));
    Base::NewResourceDatas list;
    std::vector<Entry> entries;
    for (int i = 0; i < kBundles; ++i) {
        engine::AssetBundleBuilder builder("tree/" + std::to_string(i));
        for (int a = 0; a < kAssetsPerBundle; ++a) {
            const std::string text(1024, static_cast<char>('a' + (i + a) % 26));
            if (!builder.AddTextAsset("Assets/GameResources/UI/Tree/Node_" + std::to_string(i) + "_" + std::to_string(a) + ".txt", text)) {
                throw std::runtime_error(builder.error());
            }
        }
        std::string node = R"({"name": "Node)" + std::to_string(i) + R"(", "components": []})";
        if (!builder.AddTemplate("Assets/GameResources/" + BundleName(i), node)) throw std::runtime_error(builder.error());
        std::vector<uint8_t> bytes = builder.Build();
        if (bytes.empty()) throw std::runtime_error(builder.error());
        Base::NewResourceData& d = (*list.mutable_resources())[keys[static_cast<size_t>(i)]];
        d.set_path("Assets/GameResources/" + BundleName(i));
        d.set_type(Base::Install);
        for (int child : {2 * i + 1, 2 * i + 2}) {
            if (child < kBundles) d.add_depends(keys[static_cast<size_t>(child)]);
        }
        const std::string file = Base::ResourceManager::GetResourceFileName(keys[static_cast<size_t>(i)]);
        entries.push_back({kRoot + file, std::move(bytes)});
    }
    std::string listBytes;
    if (!list.SerializeToString(&listBytes)) throw std::runtime_error("cannot serialise the list");
    entries.push_back({kRoot + "NewResourceList.ab", {listBytes.begin(), listBytes.end()}});
    const std::string manifest = R"({"identifier": "com.zorv.bench", "versionName": "1.0.0", "versionCode": 3})";
    entries.push_back({"manifest.json", {manifest.begin(), manifest.end()}});
    WriteZip(path, entries);
    return keys;
}

// The anchor: every bundle's bytes out of the package, by entry name, with libzip.
size_t ReadAllWithLibzip(const std::string& package, const std::vector<std::string>& entryNames) {
    int code = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &code);
    if (!archive) throw std::runtime_error("cannot open the package");
    size_t total = 0;
    std::vector<uint8_t> buffer;
    for (const std::string& name : entryNames) {
        zip_stat_t st;
        if (zip_stat(archive, name.c_str(), 0, &st) != 0) throw std::runtime_error("missing " + name);
        buffer.resize(st.size);
        zip_file_t* f = zip_fopen_index(archive, st.index, 0);
        if (!f || zip_fread(f, buffer.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            throw std::runtime_error("cannot read " + name);
        }
        zip_fclose(f);
        total += buffer.size();
    }
    zip_close(archive);
    return total;
}

}  // namespace

ZORV_BENCH(asset_bundle_load) {
    engine::Console::SetEcho(false);
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-bundles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "persistent");
    const std::string packagePath = (folder / "game.zpk").string();
    const std::vector<std::string> keys = BuildPackage(packagePath);
    std::vector<std::string> entryNames;
    for (const std::string& key : keys) entryNames.push_back(kRoot + Base::ResourceManager::GetResourceFileName(key));

    if (!engine::Package::Open(packagePath)) throw std::runtime_error("the package does not open");
    engine::Application::SetPersistentDataPath((folder / "persistent").string());
    engine::StoredSettings::Instance().Open((folder / "persistent").string());
    StreamingAssetLoad::Release();
    ObbAssetLoad::Release();
    auto& manager = Base::ResourceManager::Instance();
    manager.ClearLoadedAssetBundles();
    manager.LoadPackageSettings();
    manager.Init();  // the package has none of the essential resources; the list is what matters
    if (!manager.GetResourceData(keys[0])) throw std::runtime_error("the list did not load");

    const double ours = bench::TimePerCall(
        [&] {
            if (!manager.LoadAssetBundle(keys[0]) || manager.LoadedAssetBundleCount() != kBundles) {
                throw std::runtime_error("the tree did not load whole");
            }
            manager.ClearLoadedAssetBundles();
        },
        0.3, 5);
    const double anchor = bench::TimePerCall([&] { ReadAllWithLibzip(packagePath, entryNames); }, 0.3, 5);
    bench::Report("ResourceManager.LoadAssetBundle 200-bundle tree", ours * 1e3, "libzip reads of the bundles",
                  anchor * 1e3, "ms", bench::Kind::Cost);

    manager.ClearLoadedAssetBundles();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    engine::StoredSettings::Instance().Close();
    engine::Package::Close();
    engine::Application::SetPackagePath("");
    StreamingAssetLoad::Release();
    ObbAssetLoad::Release();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
