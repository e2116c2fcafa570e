// The demo content packed by our own packer and read back the way the client reads it: every
// bundle (with its assets), object template, scene and raw file of the package through the
// resource manager, the resource loader and the scene loader. Three installs: a fresh one, one in
// repair mode past a data folder full of damaged copies, and one whose packaged files live in
// the expansion file.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ResourceTestGame.h"
#include "app/pack/Packer.h"
#include "base/FileHelper.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ResourceLoader.h"
#include "resources/SceneLoader.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using Base::NewResourceData;
using Base::NewResourceDatas;
using Base::ResourceLoader;
using Base::ResourceManager;
using Base::SceneLoader;
using testsupport::Frame;
using testsupport::FramesUntil;
using testsupport::TempDir;
using testsupport::ZipEntry;

// Packs the demo once, installs it in three ways, and loads what its resource list names. SetUp
// rebuilds the package from the packed archive, moving files to the expansion file when asked, and
// reads the packaged list and path map straight from it as a reference. PrepareDataFolder then
// fills the data folder, which must happen before the manager's Init reads it. The test walks the
// list in path order, then loads the scenes found on the way. The manager, settings, clock and
// open package are shared by the whole process, so SetUp and TearDown reset what one install could
// pass on to the next.
ResourceManager& Manager() { return ResourceManager::Instance(); }

// Three parents up from tests/resources/DemoPackage_test.cpp is the source root, so the demo
// sources must still be there when the test runs.
const fs::path kDemoV1 = fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo" / "v1";
constexpr std::string_view kPackagedRoot = "assets/GameResources/";

enum class Install { Fresh, Repair, Expansion };

std::string InstallName(const ::testing::TestParamInfo<Install>& info) {
    switch (info.param) {
        case Install::Fresh: return "Fresh";
        case Install::Repair: return "Repair";
        case Install::Expansion: return "Expansion";
    }
    return "Unknown";
}

// Reads the whole archive into memory, each entry with its unpacked bytes and whether it was
// stored uncompressed, so that BuildZip can write it again in the same form. An archive that
// cannot be opened is a test failure and gives an empty list.
std::vector<ZipEntry> ReadZip(const fs::path& path) {
    std::vector<ZipEntry> entries;
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(archive, nullptr) << code;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_STORE};
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // The buffer already has the full size, so a short read would leave zeros at its end;
        // comparing the count catches that.
        EXPECT_EQ(zip_fread(f, e.data.data(), st.size), static_cast<zip_int64_t>(st.size)) << e.name;
        zip_fclose(f);
        entries.push_back(std::move(e));
    }
    zip_close(archive);
    return entries;
}

// Cuts off the root by length without comparing it, so the path must begin with kAssetRoot.
std::string AssetName(const NewResourceData& data) {
    return data.path().substr(ResourceLoader::kAssetRoot.size());
}

// The warnings and errors captured so far, taken out. Templates and scenes of the demo name UI
// component types that this engine build does not register; those are the only ones expected.
std::vector<std::string> Problems(testsupport::LogCapture& console) {
    std::vector<std::string> problems;
    for (auto& [type, message] : console.Take()) {
        if (type == testsupport::LogCapture::kLog) continue;
        // Both the start and the end of the message must match, so an AddComponent warning for
        // another reason still counts as a problem.
        if (message.starts_with("AddComponent: '") && message.ends_with("is not a component type that can be added"))
            continue;
        problems.push_back(std::move(message));
    }
    return problems;
}


class DemoPackage : public ::testing::TestWithParam<Install> {
protected:
    // Packing happens once for the three installs. They read and copy from this folder and write
    // to their own dir_, so the order in which they run does not matter.
    static void SetUpTestSuite() {
        packed_ = std::make_unique<TempDir>();
        ASSERT_EQ(RunPack({kDemoV1.string(), packed_->str(), {}}), 0);
    }
    static void TearDownTestSuite() { packed_.reset(); }

    void SetUp() override {
        engine::Console::SetEcho(false);
        engine::Clock::Instance().SetManual(true);
        const fs::path packageFile = dir_ / "game.zpk";
        std::vector<ZipEntry> entries = ReadZip(packed_->path() / "package.zpk");
        std::vector<ZipEntry> expansion;
        if (GetParam() == Install::Expansion) {
            // Every packaged file below the root moves to the expansion file, named as there.
            auto moved = std::stable_partition(entries.begin(), entries.end(),
                                               [](const ZipEntry& e) { return !e.name.starts_with(kPackagedRoot); });
            for (auto it = moved; it != entries.end(); ++it) {
                // Names in the expansion file lack the leading folder:
                // assets/GameResources/paths.ab becomes GameResources/paths.ab.
                expansion.push_back({it->name.substr(std::string_view("assets/").size()), it->data, it->stored});
            }
            // The partition put the entries that stay in the package first, in their old order.
            // The others have been copied by now, so the tail can go.
            entries.erase(moved, entries.end());
            ASSERT_FALSE(expansion.empty());
        }
        testsupport::BuildZip(packageFile, entries);
        package_ = engine::Package::Open(packageFile.string());
        ASSERT_NE(package_, nullptr);

        engine::Application::SetPersistentDataPath((dir_ / "persistent").string());
        GoogleObbPath::SetExternalStorage((dir_ / "sd").string());
        // Fresh and Repair must run without an expansion file, so one that is already at this path
        // is removed first.
        fs::remove(GoogleObbPath::GetMainObbPath());
        if (!expansion.empty()) testsupport::BuildZip(GoogleObbPath::GetMainObbPath(), expansion);
        engine::StoredSettings::Instance().Open((dir_ / "persistent").string());
        // With the settings empty, FIX_GAME_CLIENT is set only if PrepareDataFolder sets it.
        engine::StoredSettings::Instance().DeleteAll();
        // These are reached through static calls and outlive a fixture, so what an earlier install
        // left open is let go before anything is read from the new package.
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        Manager().ClearLoadedAssetBundles();
        Manager().LoadPackageSettings();

        // Read before Init, so this is the list as packaged, whatever the data folder will hold.
        // The manager's own list is compared with it later.
        auto listStream = ResourceManager::GetStreamingFile("NewResourceList.ab");
        ASSERT_NE(listStream, nullptr);
        packagedList_ = ResourceManager::LoadResourceDatas(*listStream);
        ASSERT_NE(packagedList_, nullptr);
        ASSERT_GT(packagedList_->resources_size(), 0);
        if (auto pathsStream = ResourceManager::GetStreamingFile("paths.ab")) {
            packagedPaths_ = ResourceManager::LoadResourcePaths(*pathsStream);
        }
        ASSERT_NE(packagedPaths_, nullptr);
    }

    void TearDown() override {
        auto fresh = engine::SceneManager::CreateScene("Untitled");
        // An empty scene becomes the active one first, so that the loop below can unload all the
        // others.
        engine::SceneManager::SetActiveScene(fresh);
        // Counting down keeps the remaining indexes valid when an unload removes a scene from the
        // list.
        for (int i = engine::SceneManager::sceneCount() - 1; i >= 0; --i) {
            if (engine::SceneManager::GetSceneAt(i) != fresh) engine::SceneManager::UnloadScene(engine::SceneManager::GetSceneAt(i));
        }
        Frame();
        Manager().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        GoogleObbPath::SetExternalStorage("");
        // The package is closed after the bundles and streams that were read from it have been
        // released.
        engine::Package::Close();
        engine::StoredSettings::Instance().Close();
    }

    // The data folder as an earlier run left it: the optional song downloaded from the content
    // server, and for repair mode damaged copies of every packaged file and a damaged list.
    void PrepareDataFolder() {
        for (const auto& [key, data] : packagedList_->resources()) {
            const fs::path local = fs::path(ResourceManager::DataPath) / ResourceManager::GetResourceFileName(key, data.suffix());
            // The path map may place a file somewhere other than its default name. A key without
            // an entry there uses the name made from key and suffix, so both cases must be tried
            // before a file counts as not packaged.
            const auto mapped = packagedPaths_->savepaths().find(key);
            const bool packaged = ResourceManager::HasStreamingFile(
                mapped != packagedPaths_->savepaths().end() ? mapped->second
                                                            : ResourceManager::GetResourceFileName(key, data.suffix()));
            if (!packaged) {
                // An empty suffix stands for a bundle, which the server folder holds as the key
                // followed by .ab.
                const std::string ext = data.suffix().empty() ? std::string(".ab") : data.suffix();
                const fs::path served = packed_->path() / "server" / "Android" / (key + ext);
                ASSERT_TRUE(fs::exists(served)) << data.path() << " is neither packaged nor served";
                fs::create_directories(local.parent_path());
                fs::copy_file(served, local, fs::copy_options::overwrite_existing);
                optional_.push_back(key);
            } else if (GetParam() == Install::Repair) {
                fs::create_directories(local.parent_path());
                // The text goes exactly where a downloaded copy would be, so a repair run that
                // read the data folder would fail to load or miss its checksum.
                testsupport::WriteFile(local, "damaged by an interrupted update");
            }
        }
        if (GetParam() == Install::Repair) {
            testsupport::WriteFile(fs::path(ResourceManager::DataPath) / "NewResourceList.ab", "\x0a\x7f\x0a");
            // The flag is set and saved before Init, which is expected to read it and enter repair
            // mode.
            engine::StoredSettings::Instance().SetInt("FIX_GAME_CLIENT", 1);
            engine::StoredSettings::Instance().Save();
        }
    }

    // The answer is meaningful after PrepareDataFolder has run; before that the list is empty and
    // nothing counts as downloaded.
    bool FromDownload(const std::string& key) const {
        return std::find(optional_.begin(), optional_.end(), key) != optional_.end();
    }

    TempDir dir_;
    std::shared_ptr<engine::Package> package_;
    Base::ResourceListPtr packagedList_;
    std::unique_ptr<Base::ResourcePaths> packagedPaths_;
    std::vector<std::string> optional_;  // keys only the content server has
    static inline std::unique_ptr<TempDir> packed_;
};

TEST_P(DemoPackage, EveryResourceLoads) {
    const bool repair = GetParam() == Install::Repair;
    EXPECT_EQ(package_->identifier(), "com.zorv.demo");
    EXPECT_EQ(ObbAssetLoad::ExistsFile("GameResources/NewResourceList.ab"), GetParam() == Install::Expansion);
    // A fatal assertion in the helper returns from the helper alone, so the test has to check for
    // it here to stop as well.
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_EQ(optional_.size(), 1u) << "the demo keeps one optional song off the package";

    // The capture begins after the preparation and before Init, so the problems counted are those
    // of the manager and the loaders.
    testsupport::LogCapture console{testsupport::LogSource::Console};
    ASSERT_TRUE(Manager().Init());
    EXPECT_EQ(Manager().IsFixGameClient(), repair);
    if (repair) {
        // Comparing the whole list means that Init may report the repair and nothing else, not
        // even a complaint about the damaged list.
        EXPECT_EQ(Problems(console), std::vector<std::string>{"Run to fix game client!!"});
    } else {
        EXPECT_EQ(engine::StoredSettings::Instance().GetInt("FIX_GAME_CLIENT", 0), 0);
    }
    const NewResourceDatas* list = Manager().ResourceList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->resources_size(), packagedList_->resources_size());

    // In path order, so that a failure reads the same every run.
    std::map<std::string, std::string> byPath;
    // Two resources with the same path would collapse into one entry here, and the totals below
    // would then fall short of the list's size.
    for (const auto& [key, data] : list->resources()) byPath[data.path()] = key;

    std::vector<std::string> scenes;
    int bundles = 0;
    int templates = 0;
    int rawFiles = 0;
    std::vector<std::shared_ptr<engine::SceneObject>> instances;
    for (const auto& [path, key] : byPath) {
        SCOPED_TRACE(path);
        const NewResourceData& data = *Manager().GetResourceData(key);
        const std::string name = AssetName(data);
        if (Base::NewResourceDataExtension::IsUnpackage(data)) {
            const auto bytes = ResourceLoader::LoadUnpackageResBuffer(name);
            ASSERT_TRUE(bytes);
            // The checksum is taken over the bytes the loader handed out and compared with the one
            // in the list, so a damaged copy cannot pass as the packaged file.
            EXPECT_EQ(FileHelper::GetCrc(std::string(bytes->begin(), bytes->end())), data.crc());
            ++rawFiles;
            continue;
        }
        const ResourceManager::BundlePtr bundle = Manager().LoadAssetBundle(key);
        if (repair && FromDownload(key)) {
            // Repair mode trusts nothing in the data folder, and the package lacks this one.
            EXPECT_EQ(bundle, nullptr);
            // This also takes the expected complaints out of the capture, so the check after the
            // loop sees just the unexpected ones.
            EXPECT_FALSE(Problems(console).empty());
            continue;
        }
        ASSERT_NE(bundle, nullptr);
        ++bundles;
        // Loading one bundle must have brought in the bundles it depends on; the test does not
        // load them itself beforehand.
        for (const std::string& dependency : data.depends()) {
            EXPECT_NE(Manager().GetLoadedAssetBundle(dependency), nullptr) << "dependency " << dependency;
        }
        if (bundle->isStreamedSceneAssetBundle()) {
            // A scene bundle offers scene paths in place of assets. Keeping the stem turns a path
            // ending in Login and an extension into Login, the name the scene loader takes.
            for (const std::string& scenePath : bundle->GetAllScenePaths()) scenes.push_back(fs::path(scenePath).stem().string());
            continue;
        }
        const auto assets = bundle->LoadAllAssets();
        // A bundle may yield more objects than it has names, so the count of names is a lower
        // bound.
        EXPECT_GE(assets.size(), bundle->GetAllAssetNames().size());
        for (const auto& asset : assets) {
            ASSERT_FALSE(engine::IsNullOrDestroyed(asset));
            if (!std::dynamic_pointer_cast<engine::GameObjectTemplate>(asset)) continue;
            // Through the loader by its name, as scripts ask for it, then built into objects.
            const auto loaded = ResourceLoader::Load<engine::GameObjectTemplate>(name);
            ASSERT_NE(loaded, nullptr);
            // The same object must come back: the loader has to use the bundle that is already
            // loaded and not build a second copy.
            EXPECT_EQ(loaded, asset);
            auto instance = engine::Instantiate(loaded);
            ASSERT_NE(instance, nullptr);
            EXPECT_FALSE(instance->name().empty());
            // Ties the instance to its bundle, which is what the unload pass after this loop
            // relies on to keep the bundle.
            Manager().AddInstanceReference(key, instance);
            instances.push_back(std::move(instance));
            ++templates;
        }
    }
    EXPECT_EQ(Problems(console), std::vector<std::string>{}) << "bundles and templates";
    EXPECT_EQ(rawFiles, 5);  // the script and data archives, two sounds (the click, the stage's music), the video
    // In repair mode the refused download is in neither count, so one is added to reach the size
    // of the list.
    EXPECT_EQ(bundles + rawFiles + (repair ? 1 : 0), list->resources_size());
    // The ninth template is in the downloaded bundle, the one resource that repair mode refuses.
    EXPECT_EQ(templates, repair ? 8 : 9);
    std::sort(scenes.begin(), scenes.end());
    EXPECT_EQ(scenes, (std::vector<std::string>{"GameMain", "Launch", "Login", "UI"}));

    // The instances keep their bundles through an unload pass; once gone, the bundles go.
    ResourceManager::UnloadUnusedAssets();
    for (const auto& instance : instances) EXPECT_FALSE(engine::IsNullOrDestroyed(instance));
    // The objects are destroyed first and the test's own pointers dropped next, so nothing here
    // still holds a template when the bundles are cleared.
    for (const auto& instance : instances) engine::Object::DestroyImmediate(instance);
    instances.clear();
    Manager().ClearLoadedAssetBundles();
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);

    // Scenes: once at once from unloaded bundles, once spread over frames from unloaded bundles.
    for (const bool async : {false, true}) {
        for (const std::string& scene : scenes) {
            SCOPED_TRACE(scene + (async ? " (async)" : ""));
            const std::string key = SceneLoader::SceneKey(scene);
            ASSERT_FALSE(key.empty());
            if (async) {
                auto loader = SceneLoader::LoadSceneAsync(scene);
                // The asynchronous load advances as frames run, so the test has to keep running
                // them until the loader says it is done. Being done does not mean success, hence
                // the separate check for failure.
                ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }));
                EXPECT_FALSE(loader->Failed());
                EXPECT_EQ(loader->Progress(), 1.0f);
            } else {
                SceneLoader::LoadScene(scene);
                Frame();
            }
            const auto loaded = engine::SceneManager::GetSceneByName(scene);
            ASSERT_NE(loaded, nullptr);
            EXPECT_GT(loaded->rootCount(), 0);
            // The loaded scene must hold a reference to its bundle; the unload pass that follows
            // puts this to the test while the scene is shown.
            EXPECT_TRUE(Manager().IsResourceReference(key));
            ResourceManager::UnloadUnusedAssets();
            EXPECT_NE(Manager().GetLoadedAssetBundle(key), nullptr) << "the scene's bundle stays while it is shown";
        }
        // Cleared after each pass, so the asynchronous loads cannot simply reuse bundles that the
        // first pass left loaded.
        Manager().ClearLoadedAssetBundles();
    }
    // One check covers both passes, since nothing has been taken out of the capture since the
    // bundles were checked.
    EXPECT_EQ(Problems(console), std::vector<std::string>{}) << "scenes";
}

// Each value runs the test with its own fixture and appears under its own name, such as
// Installs/DemoPackage.EveryResourceLoads/Repair.
INSTANTIATE_TEST_SUITE_P(Installs, DemoPackage, ::testing::Values(Install::Fresh, Install::Repair, Install::Expansion),
                         InstallName);

}  // namespace
