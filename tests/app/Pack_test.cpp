// zorv pack: the demo content packed for real and read back with the client's own formats and
// with the protobuf compiler; bad content folders refused.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "app/pack/BundlePlanner.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/Packer.h"
#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "net/Rc4.h"
#include "platform/engine/assets/AssetBundle.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "support/TempDir.h"
#include "PackTestSupport.h"

namespace fs = std::filesystem;
using packtest::FilesBelow;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Three steps up from tests/app/Pack_test.cpp lead to the source root.
const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path kDemoV1 = kSourceRoot / "demo" / "v1";

// Every entry of an in-memory zip, by name, with the entries' modification times.
struct Unzipped {
    std::map<std::string, std::string> files;
    // Being a set, this shrinks to one element when all entries share a stamp, which is how the
    // archive test checks it.
    std::set<time_t> mtimes;
};

Unzipped Unzip(const std::string& bytes) {
    Unzipped out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the buffer with the caller, so bytes must stay alive until the
    // archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
    if (!archive) {
        // A failed open leaves the source with the caller, who has to free it. After a successful
        // open it belongs to the archive, and zip_close releases it.
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // The string is sized first because zip_fread writes straight into its storage; the check
        // below then demands exactly that many bytes.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        out.files[st.name] = data;
        out.mtimes.insert(st.mtime);
    }
    zip_close(archive);
    return out;
}

// Packed archive layers back off: RC4 with the default key, the LZMA container, the zip.
Unzipped UnpackArchive(std::string bytes) {
    // Works in place on the by-value parameter, so the caller's string stays enciphered. The
    // cipher is the outermost layer and must come off first, or the LZMA container cannot be
    // recognised.
    Rc4::ApplyDefaultKey(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    std::string error;
    const auto zipped = Base::LzmaContainer::Decode(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &error);
    EXPECT_TRUE(zipped) << error;
    // An empty result lets the caller's comparisons fail in the ordinary way instead of reading a
    // missing value.
    if (!zipped) return {};
    return Unzip(std::string(zipped->begin(), zipped->end()));
}

// For containers that carry no cipher, such as the served resource list; UnpackArchive handles the
// enciphered ones.
std::string Decompress(const std::string& container) {
    std::string error;
    const auto bytes = Base::LzmaContainer::Decode(
        std::span(reinterpret_cast<const uint8_t*>(container.data()), container.size()), &error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Returns standard output only, unless the command itself adds 2>&1. The status is the one pclose
// gives, a wait status, so compare it with zero only. When popen fails it is left untouched, which
// is why callers start it at -1.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// The defaults match what protobuf's text form leaves out: a number of 0 or an empty string is not
// printed, so a field absent from the text keeps its meaning here.
struct ListedResource {
    std::string path;
    uint32_t crc = 0;
    int size = 0;
    std::string suffix;
    std::string rootname;
    int startpos = 0;
    int endpos = 0;
};

// The text form protoc prints: one "resources { key: ... value { ... } }" block per entry.
std::map<std::string, ListedResource> DecodeWithProtoc(const fs::path& listFile) {
    int status = -1;
    const fs::path protoDir = kSourceRoot / "src" / "resources";
    const std::string text = Shell("protoc --decode=Base.NewResourceDatas -I '" + protoDir.string() +
                                     "' ProtocolResources.proto < '" + listFile.string() + "'",
                                 &status);
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, ListedResource> out;
    // The key must be 32 lowercase hex digits. The body ends at the first closing brace, so this
    // works only while a value holds no nested message and no string with a brace in it.
    const std::regex entry(R"re(resources \{\s*key: "([0-9a-f]{32})"\s*value \{([^}]*)\})re");
    // Gives the first value of the named field, without its quotes, or an empty string when the
    // field is not printed. From 'path: "UI/A.png"' it takes UI/A.png, and from 'size: 12' it
    // takes 12. The word boundary keeps a name from matching the tail of a longer one.
    auto field = [](const std::string& body, const std::string& name) -> std::string {
        std::smatch m;
        const std::regex pattern("\\b" + name + ": \"?([^\"\\n]*)\"?");
        if (!std::regex_search(body, m, pattern)) return {};
        return m[1];
    };
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        const std::string body = (*it)[2];
        ListedResource r;
        r.path = field(body, "path");
        // A CRC uses all 32 bits and can exceed the range of int, hence stoul here and stoi for
        // the sizes and positions. The "0" stands in for an omitted field, since converting an
        // empty string would throw.
        r.crc = static_cast<uint32_t>(std::stoul(field(body, "crc").empty() ? "0" : field(body, "crc")));
        r.size = std::stoi(field(body, "size").empty() ? "0" : field(body, "size"));
        r.suffix = field(body, "suffix");
        r.rootname = field(body, "rootname");
        r.startpos = std::stoi(field(body, "startpos").empty() ? "0" : field(body, "startpos"));
        r.endpos = std::stoi(field(body, "endpos").empty() ? "0" : field(body, "endpos"));
        out[(*it)[1]] = r;
    }
    return out;
}

// The empty third member means no old package, so these packs make no patch folder.
int Pack(const fs::path& content, const fs::path& out) {
    return RunPack({content.string(), out.string(), {}});
}

// The demo is packed once for the whole suite, and its tests share that output. They must only
// read it: a change made by one would reach the others, and PackingAgainGivesTheSameBytes compares
// against it.
class PackDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = new TempDir();
        ASSERT_EQ(Pack(kDemoV1, out_->path()), 0);
    }
    static void TearDownTestSuite() {
        delete out_;
        out_ = nullptr;
    }
    static fs::path Server() { return out_->path() / "server" / "Android"; }
    static Unzipped Package() { return Unzip(ReadFile(out_->path() / "package.zpk")); }
    static TempDir* out_;
};
TempDir* PackDemo::out_ = nullptr;

TEST_F(PackDemo, ServerListNamesEveryResourceFileWithItsCrcAndSize) {
    const std::string list = Decompress(ReadFile(Server() / "NewResourceList.ab"));
    // protoc reads the list from a file, so the decompressed bytes are written out first.
    TempDir work;
    WriteFile(work / "list.ab", list);
    const auto listed = DecodeWithProtoc(work / "list.ab");

    Base::NewResourceDatas parsed;
    ASSERT_TRUE(parsed.ParseFromString(list));
    // The list is read twice, through protoc's text and through the generated class. Equal counts
    // also show that the regular expression skipped no block.
    ASSERT_EQ(listed.size(), static_cast<size_t>(parsed.resources_size()));
    ASSERT_GE(listed.size(), 15u);

    for (const auto& [key, r] : listed) {
        SCOPED_TRACE(r.path);
        // Files on the server are named by key, with ".ab" standing in when the list gives no
        // suffix.
        const fs::path file = Server() / (key + (r.suffix.empty() ? ".ab" : r.suffix));
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(FileHelper::GetFileCrc(file.string()), r.crc);
        EXPECT_EQ(FileHelper::GetFileSize(file.string()), r.size);
        // A resource with a root name also lies inside that combined file, from startpos up to but
        // not including endpos. With 100 and 350 it is the 250 bytes from offset 100, and they
        // must equal the resource's own file.
        if (!r.rootname.empty()) {
            const std::string combined = ReadFile(Server() / r.rootname);
            ASSERT_LE(r.endpos, static_cast<int>(combined.size()));
            EXPECT_EQ(combined.substr(r.startpos, r.endpos - r.startpos), ReadFile(file));
        }
    }

    // The essential resources the client checks at start-up are there, by the keys it derives.
    for (const char* name : {"Install/Unpackage/Lua.bin", "Install/Unpackage/Data.bin", "Login.scene", "GameMain.scene",
                             "UI.scene", "UI/Install/LaunchWindow.prefab", "UI/Install/SelfUpdateWindow.prefab",
                             "UI/Install/MessageBox/MessageBoxWindow.prefab", "UI/Install/GameState.prefab",
                             "Install/ResourceClientShaders.prefab", "UI/BG/LoginBG.prefab",
                             "UI/Install/Button.controller"}) {
        // ResourceKeyOf turns the name into the key the list is indexed by, so this checks the
        // derivation as well as the presence of the resource.
        EXPECT_TRUE(listed.count(Base::ResourceManager::ResourceKeyOf(name))) << name;
    }

    // newversion.txt: version, CRC of the decompressed list, version text.
    const std::string version = ReadFile(Server() / "newversion.txt");
    EXPECT_EQ(version, "2.5 " + std::to_string(FileHelper::GetCrc(std::string_view(list))) + " 2.5.0");
}

TEST_F(PackDemo, PackageHoldsManifestSettingsAndTheSameList) {
    const Unzipped package = Package();
    ASSERT_TRUE(package.files.count("manifest.json"));
    EXPECT_NE(package.files.at("manifest.json").find("\"versionCode\": 1"), std::string::npos);
    EXPECT_EQ(package.files.at("assets/root.txt"), "/GameResources/");

    const std::string list = Decompress(ReadFile(Server() / "NewResourceList.ab"));
    // The package carries the list uncompressed, while the server's copy has to be decompressed
    // before the two can be compared.
    EXPECT_EQ(package.files.at("assets/GameResources/NewResourceList.ab"), list);

    // The settings are enciphered with the default key, so they are deciphered in a copy before
    // the search for text.
    std::string settings = package.files.at("assets/setting.txt");
    Rc4::ApplyDefaultKey(reinterpret_cast<uint8_t*>(settings.data()), settings.size());
    EXPECT_NE(settings.find("\"DownloadName\":\"zorv_demo\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"MiniBuild\":false"), std::string::npos) << settings;

    // Installed resources are packaged at their package names; the optional cover stays on the server.
    Base::NewResourceDatas parsed;
    ASSERT_TRUE(parsed.ParseFromString(list));
    Base::ResourcePaths paths;
    ASSERT_TRUE(package.files.count("assets/GameResources/paths.ab"));
    ASSERT_TRUE(paths.ParseFromString(package.files.at("assets/GameResources/paths.ab")));
    const std::string launchKey = Base::ResourceManager::ResourceKeyOf("Launch.scene");
    EXPECT_EQ(paths.savepaths().at(launchKey), "scenes/launch.ab");
    for (const auto& [key, data] : parsed.resources()) {
        SCOPED_TRACE(data.path());
        // A key found in paths.ab is packaged under the name given there, as Launch.scene is under
        // scenes/launch.ab. The others use the name derived from key and suffix.
        const auto mapped = paths.savepaths().find(key);
        const std::string name = "assets/GameResources/" + (mapped != paths.savepaths().end()
                                                                 ? mapped->second
                                                                 : Base::ResourceManager::GetResourceFileName(key, data.suffix()));
        // True when some bit from 2 to 30 is set and bit 0 is clear. Type 4 therefore stays out of
        // the package, while type 5 goes in because of bit 0, and types 0 and 2 go in because no
        // higher bit is set.
        const bool optionalOnly = (data.type() & 0x7FFFFFFC) != 0 && (data.type() & 1) == 0;
        EXPECT_EQ(package.files.count(name), optionalOnly ? 0u : 1u);
        if (!optionalOnly) {
            // Package and server hold identical bytes only because this demo sets no bundle key;
            // the absence of info.dat below confirms that.
            EXPECT_EQ(package.files.at(name), ReadFile(Server() / (key + (data.suffix().empty() ? ".ab" : data.suffix()))));
        }
    }
    EXPECT_FALSE(package.files.count("assets/GameResources/info.dat"));
}

// The engine reads every bundle the packer wrote, with every asset of it (dependencies loaded too,
// so that references between bundles resolve).
TEST_F(PackDemo, EngineLoadsEveryBundleAndItsAssets) {
    Base::NewResourceDatas list;
    ASSERT_TRUE(list.ParseFromString(Decompress(ReadFile(Server() / "NewResourceList.ab"))));
    // All bundles are loaded and held before any asset is asked for, so a reference to a bundle
    // later in the list resolves too.
    std::vector<std::shared_ptr<engine::AssetBundle>> bundles;
    for (const auto& [key, data] : list.resources()) {
        if (data.type() & 2) continue;  // raw files and archives
        const std::string bytes = ReadFile(Server() / (key + ".ab"));
        auto bundle = engine::AssetBundle::LoadFromMemory(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), data.crc());
        ASSERT_NE(bundle, nullptr) << data.path();
        bundles.push_back(std::move(bundle));
    }
    int assets = 0;
    for (const auto& bundle : bundles) {
        for (const auto& name : bundle->GetAllAssetNames()) {
            EXPECT_NE(bundle->LoadAsset(name), nullptr) << name;
            ++assets;
        }
        // Scenes are counted through their own list of paths, since the loop above covers only the
        // asset names.
        assets += static_cast<int>(bundle->GetAllScenePaths().size());
    }
    // Every asset file of the demo but its raw files: two sounds (the click, the stage's music) and the video.
    EXPECT_EQ(assets, static_cast<int>(FilesBelow(kDemoV1 / "Assets" / "GameResources").size()) - 3);
    // Leaves no bundle of this test loaded for those that run after it in the same process.
    engine::AssetBundle::UnloadAllAssetBundles(true);
}

TEST_F(PackDemo, ArchivesUnpackToTheScriptsAndTables) {
    const std::string luaKey = Base::ResourceManager::ResourceKeyOf("Install/Unpackage/Lua.bin");
    const std::string dataKey = Base::ResourceManager::ResourceKeyOf("Install/Unpackage/Data.bin");
    const Unzipped lua = UnpackArchive(ReadFile(Server() / (luaKey + ".bin")));
    const Unzipped data = UnpackArchive(ReadFile(Server() / (dataKey + ".bin")));

    std::map<std::string, std::string> scripts, tables;
    for (const auto& [name, bytes] : FilesBelow(kDemoV1)) {
        // The script archive takes both Lua/ and Proto/, and entries keep their folder prefix. The
        // table archive takes Data/ alone.
        if (name.starts_with("Lua/") || name.starts_with("Proto/")) scripts[name] = bytes;
        if (name.starts_with("Data/")) tables[name] = bytes;
    }
    // Comparing the maps whole catches missing, extra and altered entries alike.
    EXPECT_EQ(lua.files, scripts);
    EXPECT_EQ(data.files, tables);
    EXPECT_TRUE(lua.files.count("Lua/Main.lua"));
    // Every entry carries the fixed zip-epoch stamp, whatever the clock said while packing.
    for (const auto* archive : {&lua, &data}) {
        ASSERT_EQ(archive->mtimes.size(), 1u);
        struct tm t {};
        const time_t stamp = *archive->mtimes.begin();
        // Zip stamps carry no time zone and libzip reads them as local time, so they must be
        // broken down as local time as well. Years count from 1900 and months from 0: 80, 0 and 1
        // mean 1 January 1980.
        localtime_r(&stamp, &t);
        EXPECT_EQ(t.tm_year, 80);
        EXPECT_EQ(t.tm_mon, 0);
        EXPECT_EQ(t.tm_mday, 1);
    }
}

TEST_F(PackDemo, PackingAgainGivesTheSameBytes) {
    TempDir again;
    ASSERT_EQ(Pack(kDemoV1, again.path()), 0);
    EXPECT_EQ(FilesBelow(again.path()), FilesBelow(out_->path()));
    // And packing over an earlier output leaves exactly the new output.
    WriteFile(again / "server" / "Android" / "stale.ab", "old");
    ASSERT_EQ(Pack(kDemoV1, again.path()), 0);
    EXPECT_EQ(FilesBelow(again.path()), FilesBelow(out_->path()));
}

// A small content folder written by the tests.
class Fixture {
public:
    // The starting point is a folder that packs without error: two bundles, the window referring
    // to the logo, and one script. Tests then change one thing, so a refusal can be traced to that
    // change.
    Fixture() {
        WriteManifest(R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 3,
            "clientVersion": "2.5",
            "bundles": [{"name": "UI/Window.prefab", "type": ["Install"]},
                        {"name": "UI/Logo.png", "type": ["Install"]}]})");
        Asset("UI/Window.prefab", R"({"name": "Window", "image": "Assets/GameResources/UI/Logo.png"})");
        Asset("UI/Logo.png", "not really a picture");
        WriteFile(dir_ / "Lua" / "Main.lua", "function StartLuaGame() end\n");
    }
    // Replaces the whole manifest, so the JSON passed in must repeat each member the test still
    // needs.
    void WriteManifest(const std::string& json) { WriteFile(dir_ / "content.json", json); }
    // The name is relative to Assets/GameResources, as in the manifest's "bundles". References
    // inside an asset spell out the full path instead.
    void Asset(const std::string& name, const std::string& bytes) {
        WriteFile(dir_ / "Assets" / "GameResources" / name, bytes);
    }
    fs::path path() const { return dir_.path(); }

private:
    TempDir dir_;
};

TEST(Pack, BundleKeyEnciphersPackagedBundlesOnly) {
    Fixture content;
    TempDir plain, keyed;
    ASSERT_EQ(Pack(content.path(), plain.path()), 0);
    content.WriteManifest(R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 3,
        "clientVersion": "2.5", "bundleKey": "k3y!",
        "bundles": [{"name": "UI/Window.prefab", "type": ["Install"]}, {"name": "UI/Logo.png", "type": ["Install"]}]})");
    ASSERT_EQ(Pack(content.path(), keyed.path()), 0);

    const Unzipped package = Unzip(ReadFile(keyed / "package.zpk"));
    EXPECT_EQ(package.files.at("assets/GameResources/info.dat"), "k3y!");
    // Both packs come from the same assets and differ only in "bundleKey", so equal server folders
    // prove that the key never touches the served files.
    EXPECT_EQ(FilesBelow(plain / "server"), FilesBelow(keyed / "server"));  // the server keeps plain files

    int bundles = 0;
    for (const char* name : {"UI/Window.prefab", "UI/Logo.png", "Install/Unpackage/Lua.bin"}) {
        const std::string key = Base::ResourceManager::ResourceKeyOf(name);
        const bool raw = std::string(name).ends_with(".bin");
        const std::string served = ReadFile(keyed / "server" / "Android" / (key + (raw ? ".bin" : ".ab")));
        std::string expected = served;
        // The expected bytes are the served ones enciphered with the key, starting the cipher
        // afresh for each bundle. The script archive is raw and must be packaged exactly as
        // served.
        if (!raw) {
            const std::string k = "k3y!";
            Rc4::rc4_encrypt(reinterpret_cast<const uint8_t*>(k.data()), reinterpret_cast<uint8_t*>(expected.data()),
                             k.size(), expected.size());
            ++bundles;
        }
        const auto entry = package.files.find("assets/GameResources/" +
                                              Base::ResourceManager::GetResourceFileName(key, raw ? ".bin" : ""));
        ASSERT_NE(entry, package.files.end()) << name;
        EXPECT_EQ(entry->second, expected) << name;
        if (!raw) {
            // Guards against a cipher that does nothing, in which case the comparison above would
            // pass with plain bytes.
            EXPECT_NE(entry->second, served) << name;
        }
    }
    EXPECT_EQ(bundles, 2);
}

TEST(Pack, DependenciesFollowReferencesInLoadOrder) {
    Fixture content;
    content.WriteManifest(R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 3,
        "clientVersion": "2.5",
        "bundles": [{"name": "UI/Window.prefab", "assets": ["UI/Frame.mat"]}]})");
    // Window -> Logo directly and through Frame's bundle (the same bundle) and Panel -> Logo.
    content.Asset("UI/Window.prefab", R"({"children": [{"image": "Assets/GameResources/UI/Panel.prefab"},
        {"material": "Assets/GameResources/UI/Frame.mat"}]})");
    content.Asset("UI/Frame.mat", R"({"_MainTex": "Assets/GameResources/UI/Logo.png"})");
    content.Asset("UI/Panel.prefab", R"({"image": "Assets/GameResources/UI/Logo.png"})");
    TempDir out;
    ASSERT_EQ(Pack(content.path(), out.path()), 0);
    Base::NewResourceDatas list;
    ASSERT_TRUE(list.ParseFromString(Decompress(ReadFile(out / "server" / "Android" / "NewResourceList.ab"))));
    const auto key = [](const char* n) { return Base::ResourceManager::ResourceKeyOf(n); };
    const auto& window = list.resources().at(key("UI/Window.prefab"));
    // The logo is reached twice, through the frame inside the window's own bundle and through the
    // panel, yet it is listed once. The frame adds no entry, because a bundle does not depend on
    // itself.
    ASSERT_EQ(window.depends_size(), 2);
    EXPECT_EQ(window.depends(0), key("UI/Logo.png"));   // needed by the other one: loaded first
    EXPECT_EQ(window.depends(1), key("UI/Panel.prefab"));
    // The panel and the logo are not named in the manifest; each still becomes a bundle of its own
    // because something refers to it.
    EXPECT_EQ(list.resources().at(key("UI/Panel.prefab")).depends_size(), 1);
    EXPECT_FALSE(list.resources().count(key("UI/Frame.mat")));  // inside the window's bundle
    EXPECT_EQ(window.path(), "Assets/GameResources/UI/Window.prefab");
}

// Arrays nested `levels` deep around `inner`, closed or left open.
std::string Nested(size_t levels, const std::string& inner = "", bool closed = true) {
    // Nested(2, "1") gives "[[1]]", and with closed set to false it gives "[[1".
    return std::string(levels, '[') + inner + (closed ? std::string(levels, ']') : std::string());
}

// bundleType is pasted in as raw JSON, brackets and quotes included, so a case can put any value
// where the list of types belongs.
std::string Manifest(const std::string& bundleType) {
    return R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 3, "clientVersion": "2.5",
        "bundles": [{"name": "UI/Window.prefab", "type": )" + bundleType + R"(}]})";
}

// One way to spoil a good folder: spoil changes a fresh Fixture, and message is a part of the
// error text that must appear.
struct BadCase {
    const char* what;
    std::function<void(Fixture&)> spoil;
    const char* message;
};

TEST(Pack, BadContentFoldersAreRefusedAndWriteNothing) {
    // In the nesting cases the 513th opening bracket is the first one too many. Counted from zero
    // it sits at offset 512, which is the byte the first message names.
    const std::vector<BadCase> cases = {
        {"no content.json", [](Fixture& f) { fs::remove(f.path() / "content.json"); }, "content.json: missing"},
        {"bad JSON", [](Fixture& f) { f.WriteManifest("{\"identifier\": "); }, "not valid JSON"},
        {"missing member", [](Fixture& f) { f.WriteManifest(R"({"identifier": "a"})"); }, "\"versionName\" is missing"},
        {"referenced asset missing",
         [](Fixture& f) { f.Asset("UI/Window.prefab", R"({"image": "Assets/GameResources/UI/Gone.png"})"); },
         "names the missing asset \"Assets/GameResources/UI/Gone.png\""},
        {"asset name with ..",
         [](Fixture& f) {
             f.WriteManifest(R"({"identifier": "a", "versionName": "1", "versionCode": 1, "clientVersion": "2.5",
                 "bundles": [{"name": "UI/Window.prefab", "assets": ["../../etc/passwd"]}]})");
         },
         "is not a usable name"},
        {"bundles in a cycle",
         [](Fixture& f) { f.Asset("UI/Other.prefab", R"({"back": "Assets/GameResources/UI/Window.prefab"})");
                          // Writing Window again makes it refer to Other while Other refers back,
                          // so neither bundle could be loaded first.
                          f.Asset("UI/Window.prefab", R"({"next": "Assets/GameResources/UI/Other.prefab"})"); },
         "cycle"},
        {"unknown resource type",
         [](Fixture& f) {
             f.WriteManifest(R"({"identifier": "a", "versionName": "1", "versionCode": 1, "clientVersion": "2.5",
                 "bundles": [{"name": "UI/Window.prefab", "type": ["Optional_29"]}]})");
         },
         "unknown resource type"},
        {"names differing in case", [](Fixture& f) { f.Asset("ui/logo.png", "x"); }, "letter case"},
        {"no scripts", [](Fixture& f) { fs::remove_all(f.path() / "Lua"); }, "no scripts"},
        {"a value that is no resource type",
         [](Fixture& f) { f.WriteManifest(Manifest(R"([["Install"]])")); },
         "unknown resource type an array"},
        // Documents nested far deeper than any asset: refused before anything walks them.
        {"prefab of 300,000 nested arrays",
         [](Fixture& f) { f.Asset("UI/Window.prefab", Nested(300000)); },
         "UI/Window.prefab: nests arrays and objects deeper than 512 levels (at byte 512)"},
        {"prefab of 300,000 arrays never closed",
         [](Fixture& f) { f.Asset("UI/Window.prefab", Nested(300000, "", false)); },
         "UI/Window.prefab: nests arrays and objects deeper than 512 levels"},
        {"resource type nested 200,000 levels",
         [](Fixture& f) { f.WriteManifest(Manifest(Nested(200000, "\"Install\""))); },
         "content.json: nests arrays and objects deeper than 512 levels"},
        {"base that is no folder",
         [](Fixture& f) {
             f.WriteManifest(R"({"base": "../gone", "identifier": "a", "versionName": "1", "versionCode": 1,
                 "clientVersion": "2.5"})");
         },
         "\"base\" ../gone is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture content;
        c.spoil(content);
        TempDir parent;
        // The output goes one level below the temporary folder, so the check that the parent is
        // empty also catches a staging folder left beside it.
        const fs::path out = parent / "out";
        testing::internal::CaptureStderr();
        const int status = Pack(content.path(), out);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(status, 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(parent.path()));
    }
    Fixture content;
    // One capture spans both packs below, and the text checked at the end is that of the second.
    testing::internal::CaptureStderr();
    // An output folder inside the content is refused too, and must not even be created.
    EXPECT_NE(Pack(content.path(), content.path() / "Assets" / "out"), 0);
    EXPECT_FALSE(fs::exists(content.path() / "Assets" / "out"));
    // The output folder is replaced whole: one holding the content would lose it.
    EXPECT_NE(Pack(content.path(), content.path().parent_path()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the content folder must not lie inside the output folder"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(content.path() / "content.json"));
}

// What the packer takes, the engine loads: a template nested as deep as the packer allows packs and
// loads; one level more is refused, naming the file.
TEST(Pack, JsonAsDeepAsAllowedPacksAndLoads) {
    // The surrounding object counts as one level, so prefab(n) nests n + 1 deep: 511 arrays reach
    // the limit of 512 and 512 arrays pass it. The innermost number adds no level.
    const auto prefab = [](size_t arrays) { return R"({"name": "Window", "deep": )" + Nested(arrays, "1") + "}"; };
    Fixture content;
    content.Asset("UI/Window.prefab", prefab(511));  // with the object around it: 512 levels
    TempDir out;
    ASSERT_EQ(Pack(content.path(), out.path()), 0);
    const std::string bytes =
        ReadFile(out / "server" / "Android" / (Base::ResourceManager::ResourceKeyOf("UI/Window.prefab") + ".ab"));
    auto bundle = engine::AssetBundle::LoadFromMemory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_NE(bundle, nullptr);
    // Loading the asset, and not just its bundle, is what makes the engine parse the deep JSON.
    EXPECT_NE(bundle->LoadAsset("UI/Window.prefab"), nullptr);
    bundle->Unload(true);

    content.Asset("UI/Window.prefab", prefab(512));
    TempDir refused;
    testing::internal::CaptureStderr();
    EXPECT_NE(Pack(content.path(), refused / "out"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("UI/Window.prefab: nests arrays and objects deeper than 512"),
              std::string::npos);
}

// A chain of 20,000 templates, each naming the next: every one its own bundle, depending on the
// next, with the chain's depth deciding nothing but the order.
TEST(Pack, LongDependencyChainIsPlanned) {
    constexpr int kChain = 20000;
    // The content is built in memory and handed straight to the planner, which spares writing
    // 20,000 files.
    ContentFolder content;
    const auto name = [](int i) { return "Chain/P" + std::to_string(i) + ".prefab"; };
    for (int i = 0; i < kChain; ++i) {
        // Template 0 becomes {"next": "Assets/GameResources/Chain/P1.prefab"}. The last one is an
        // empty object and ends the chain.
        const std::string json = i + 1 < kChain ? R"({"next": "Assets/GameResources/)" + name(i + 1) + "\"}" : "{}";
        content.assets[name(i)] = std::vector<uint8_t>(json.begin(), json.end());
    }
    std::map<std::string, std::vector<std::string>> depends;
    for (const auto& r : BundlePlanner::Plan(content)) depends[r.key] = r.depends;
    ASSERT_EQ(depends.size(), static_cast<size_t>(kChain) + 2);  // and the two archives
    // Only the direct dependency is listed: P0 names P1 and not the 19,998 templates behind it.
    // Listing whole chains would take almost 200 million entries.
    for (int i = 0; i + 1 < kChain; ++i) {
        ASSERT_EQ(depends.at(Base::ResourceManager::ResourceKeyOf(name(i))),
                  std::vector<std::string>{Base::ResourceManager::ResourceKeyOf(name(i + 1))})
            << name(i);
    }
    EXPECT_TRUE(depends.at(Base::ResourceManager::ResourceKeyOf(name(kChain - 1))).empty());
}

// Demo v2 holds only what differs from v1 and names v1 as its base: every other file comes from v1.
TEST(Pack, AFolderOverItsBaseTakesTheBaseFilesItDoesNotReplace) {
    TempDir out;
    ASSERT_EQ(Pack(kSourceRoot / "demo" / "v2", out.path()), 0);
    const fs::path server = out / "server" / "Android";
    // Finds an archive by its resource name and returns its unpacked files. The lambda refers to
    // the local server path, so it is usable only within this test.
    const auto archive = [&](const char* name) {
        return UnpackArchive(ReadFile(server / (Base::ResourceManager::ResourceKeyOf(name) + ".bin"))).files;
    };
    std::map<std::string, std::string> scripts, tables;
    // The order matters: v1 is laid down first, then files of v2 overwrite entries of the same
    // name, which mirrors what the packer must do with a base.
    for (const fs::path& layer : {kDemoV1, kSourceRoot / "demo" / "v2"}) {
        for (const auto& [name, bytes] : FilesBelow(layer)) {
            if (name.starts_with("Lua/") || name.starts_with("Proto/")) scripts[name] = bytes;
            if (name.starts_with("Data/")) tables[name] = bytes;
        }
    }
    EXPECT_EQ(archive("Install/Unpackage/Lua.bin"), scripts);
    EXPECT_EQ(archive("Install/Unpackage/Data.bin"), tables);
    // The expected maps are built by this test, so these two lines make sure they really mix both
    // layers: the version script has v2's text, and the main script is present.
    EXPECT_NE(scripts["Lua/Version.lua"].find("2.5.1"), std::string::npos);
    EXPECT_TRUE(scripts.count("Lua/Main.lua"));
}

TEST(Pack, CommandLinePacksAndFailsWithExitStatus) {
    // The program is expected in the bin folder beside the one holding this test binary.
    const fs::path zorv = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "zorv";
    ASSERT_TRUE(fs::exists(zorv)) << zorv;
    TempDir out;
    int status = -1;
    // Standard error is merged into the output, so Shell returns the messages as well; the failing
    // run below searches them.
    Shell("'" + zorv.string() + "' pack '" + kDemoV1.string() + "' --out '" + out.str() + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_regular_file(out / "package.zpk"));
    EXPECT_TRUE(fs::is_regular_file(out / "server" / "Android" / "newversion.txt"));

    // An empty folder is the simplest bad content, and it shows that a refusal reaches the shell
    // both as a message and as a nonzero status.
    TempDir empty, elsewhere;
    const std::string err =
        Shell("'" + zorv.string() + "' pack '" + empty.str() + "' --out '" + (elsewhere / "out").string() + "' 2>&1",
              &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("content.json: missing"), std::string::npos) << err;
}

}  // namespace
