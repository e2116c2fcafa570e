// LoadAssetBundle of a 200-bundle dependency tree packaged in the package, against reading the
// same bundle bytes out of the package zip and every entry out of each bundle with libzip alone
// (the archive work every load needs, since a load checks every entry of a bundle).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "base/StoredSettingKeys.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/sys/LocalTimeZone.h"
#include "net/Rc4.h"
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

// RC4 over the bytes in place: type 0 enciphers, 1 deciphers.
void Encipher(std::vector<uint8_t>& bytes, const std::string& key, int type) {
    uint8_t* out = nullptr;
    Rc4::rc4_go(out, bytes.data(), bytes.size(), reinterpret_cast<const uint8_t*>(key.data()), key.size(), type);
}

// A binary tree: bundle i depends on bundles 2i+1 and 2i+2, so loading bundle 0 loads all.
// `bundles` gets each bundle's bytes, in key order. With a key, the package holds the bundles
// enciphered with it and the key as "info.dat".
std::vector<std::string> BuildPackage(const std::string& path, std::vector<std::vector<uint8_t>>& bundles,
                                      const std::string& key = {}) {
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
        bundles.push_back(bytes);
        if (!key.empty()) Encipher(bytes, key, 0);
        entries.push_back({kRoot + file, std::move(bytes)});
    }
    std::string listBytes;
    if (!list.SerializeToString(&listBytes)) throw std::runtime_error("cannot serialise the list");
    entries.push_back({kRoot + "NewResourceList.ab", {listBytes.begin(), listBytes.end()}});
    const std::string manifest = R"({"identifier": "com.zorv.bench", "versionName": "1.0.0", "versionCode": 3})";
    entries.push_back({"manifest.json", {manifest.begin(), manifest.end()}});
    if (!key.empty()) entries.push_back({kRoot + "info.dat", {key.begin(), key.end()}});
    WriteZip(path, entries);
    return keys;
}

// Every entry of one bundle, read with libzip from the bundle's bytes in memory; false when one
// cannot be read (libzip checks each entry's CRC-32 as it reads it through).
bool ReadBundleEntries(std::vector<uint8_t>& bundle, std::vector<uint8_t>& buffer) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bundle.data(), bundle.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) zip_source_free(source);
        return false;
    }
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_file_t* f = nullptr;
        ok = zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
             (f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) != nullptr;
        if (ok) {
            buffer.resize(st.size);
            ok = zip_fread(f, buffer.data(), st.size) == static_cast<zip_int64_t>(st.size);
        }
        if (f) zip_fclose(f);
    }
    zip_discard(archive);  // frees the source too
    return ok;
}

// The anchor: every bundle's bytes out of the package by entry name, then each bundle opened as a
// zip from those bytes and every entry in it read, all with libzip: the archive work a load
// must do before it parses the index, since a load refuses a bundle with any damaged entry.
// With a key, each bundle's bytes are deciphered before they are opened. Without `entries`, only
// the bundles' bytes are read (the archive work before a bundle's own directory).
size_t ReadAllWithLibzip(const std::string& package, const std::vector<std::string>& entryNames,
                         const std::string& key = {}, bool entries = true) {
    int code = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &code);
    if (!archive) throw std::runtime_error("cannot open the package");
    size_t total = 0;
    std::vector<uint8_t> bundle;
    std::vector<uint8_t> entry;
    for (const std::string& name : entryNames) {
        zip_stat_t st;
        if (zip_stat(archive, name.c_str(), 0, &st) != 0) throw std::runtime_error("missing " + name);
        bundle.resize(st.size);
        zip_file_t* f = zip_fopen_index(archive, st.index, 0);
        if (!f || zip_fread(f, bundle.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            throw std::runtime_error("cannot read " + name);
        }
        zip_fclose(f);
        if (!key.empty()) Encipher(bundle, key, 1);
        if (entries && !ReadBundleEntries(bundle, entry)) throw std::runtime_error("cannot read the entries of " + name);
        total += bundle.size();
    }
    zip_close(archive);
    return total;
}

// The second anchor: each bundle file read whole with open, fstat and read, then opened and read
// entry by entry with libzip as above.
size_t ReadFilesWithLibzip(const std::vector<std::string>& files) {
    size_t total = 0;
    std::vector<uint8_t> bundle;
    std::vector<uint8_t> entry;
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) throw std::runtime_error("cannot open " + file);
        bundle.resize(static_cast<size_t>(st.st_size));
        const bool read = ::read(fd, bundle.data(), bundle.size()) == static_cast<ssize_t>(bundle.size());
        ::close(fd);
        if (!read) throw std::runtime_error("cannot read " + file);
        if (!ReadBundleEntries(bundle, entry)) throw std::runtime_error("cannot read the entries of " + file);
        total += bundle.size();
    }
    return total;
}

}  // namespace

ZORV_BENCH(asset_bundle_load) {
    engine::Console::SetEcho(false);
    // As the client does at start: libzip converts every entry's time through the zone, which with
    // TZ unset costs it a stat of the zone file per entry.
    sys::ReadLocalTimeZoneOnce();
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-bundles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "persistent");
    const std::string packagePath = (folder / "game.zpk").string();
    std::vector<std::vector<uint8_t>> bundles;
    const std::vector<std::string> keys = BuildPackage(packagePath, bundles);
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
    // The package has none of the essential resources; the list is what matters. A failed check
    // stores the repair mark, which the next Init would take up: each Init here starts unmarked, and
    // so does whatever runs after this benchmark.
    const auto initUnmarked = [&] {
        engine::StoredSettings::Instance().DeleteKey(Base::StoredSettingKeys::kFixGameClient);
        manager.Init();
        engine::StoredSettings::Instance().DeleteKey(Base::StoredSettingKeys::kFixGameClient);
    };
    initUnmarked();
    if (!manager.GetResourceData(keys[0])) throw std::runtime_error("the list did not load");

    // Seconds per load of the whole tree from where its files are now, unloaded after each.
    const auto timeTreeLoad = [&] {
        return bench::TimePerCall(
            [&] {
                if (!manager.LoadAssetBundle(keys[0]) || manager.LoadedAssetBundleCount() != kBundles) {
                    throw std::runtime_error("the tree did not load whole");
                }
                manager.ClearLoadedAssetBundles();
            },
            0.3, 5);
    };
    const double ours = timeTreeLoad();
    const double anchor = bench::TimePerCall([&] { ReadAllWithLibzip(packagePath, entryNames); }, 0.3, 5);
    bench::Report("ResourceManager.LoadAssetBundle 200-bundle tree", ours * 1e3, "libzip reads of the bundles",
                  anchor * 1e3, "ms", bench::Kind::Cost);
    bench::Note("  anchor", "libzip reads each bundle out of the package, opens it from memory and reads every "
                            "entry (CRC-checked): a load refuses a bundle with any damaged entry, so it reads them "
                            "all; ours also parses the index and the JSON entries");
    const double outerReads = bench::TimePerCall([&] { ReadAllWithLibzip(packagePath, entryNames, {}, false); }, 0.3, 5);
    char outer[96];
    std::snprintf(outer, sizeof outer, "%.4g ms (ours takes %.1f times that)", outerReads * 1e3, ours / outerReads);
    bench::Note("  of the anchor, the bundles' bytes alone", outer);

    // The same tree downloaded: every bundle a file of its own in the data folder.
    std::vector<std::string> files;
    for (size_t i = 0; i < keys.size(); ++i) {
        files.push_back(Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(keys[i]));
        std::filesystem::create_directories(std::filesystem::path(files.back()).parent_path());
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bundles[i].data()), static_cast<std::streamsize>(bundles[i].size()));
    }
    const double oursFiles = timeTreeLoad();
    const double anchorFiles = bench::TimePerCall([&] { ReadFilesWithLibzip(files); }, 0.3, 5);
    bench::Report("  the same tree from the data folder", oursFiles * 1e3, "file reads + libzip entry reads",
                  anchorFiles * 1e3, "ms", bench::Kind::Cost);

    // The same tree packaged enciphered, with the package's decode key.
    for (const std::string& file : files) std::filesystem::remove(file);
    const std::string key = "bench-decode-key";
    const std::string keyedPath = (folder / "game-keyed.zpk").string();
    std::vector<std::vector<uint8_t>> unused;
    BuildPackage(keyedPath, unused, key);
    engine::Package::Close();
    if (!engine::Package::Open(keyedPath)) throw std::runtime_error("the keyed package does not open");
    StreamingAssetLoad::Release();
    ObbAssetLoad::Release();
    manager.LoadPackageSettings();
    initUnmarked();
    if (!manager.HasDecodeKey()) throw std::runtime_error("the keyed package gave no decode key");
    const double oursKeyed = timeTreeLoad();
    const double anchorKeyed = bench::TimePerCall([&] { ReadAllWithLibzip(keyedPath, entryNames, key); }, 0.3, 5);
    bench::Report("  the same tree enciphered in the package", oursKeyed * 1e3, "libzip reads + RC4 + entry reads",
                  anchorKeyed * 1e3, "ms", bench::Kind::Cost);

    manager.ClearLoadedAssetBundles();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    engine::StoredSettings::Instance().Close();
    engine::Package::Close();
    engine::Application::SetPackagePath("");
    StreamingAssetLoad::Release();
    ObbAssetLoad::Release();
    manager.LoadPackageSettings();  // no package now: the keyed one's decode key goes too
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
