// Scene loading: bundles first, root objects recorded as the bundle's instances, monotone progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "ResourceTestGame.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/SceneLoader.h"
#include "support/LogCapture.h"

namespace {

using Base::ResourceManager;
using Base::SceneLoader;
using testsupport::FileName;
using testsupport::Frame;
using testsupport::FramesUntil;
using testsupport::Key;
using testsupport::Resource;
using testsupport::TestGame;

ResourceManager& Manager() { return ResourceManager::Instance(); }

// Splices roots unchanged between the brackets of a JSON array, so the caller passes complete
// objects separated by commas, without brackets. For example, {"name": "World"} becomes {"roots":
// [{"name": "World"}]}. The bundle's bytes come back as a string so that they fit Resource::bytes.
std::string SceneBundle(const std::string& bundleName, const std::string& scene, const std::string& roots) {
    engine::AssetBundleBuilder builder(bundleName);
    EXPECT_TRUE(builder.AddScene("Assets/GameResources/" + scene + ".scene", R"({"roots": [)" + roots + "]}"))
        << builder.error();
    const auto bytes = builder.Build();
    return {bytes.begin(), bytes.end()};
}

// Installs two scenes with overlapping dependencies: Login needs Font and Atlas, GameMain needs
// only Font. The unload checks depend on that overlap, so changing a dependency list here changes
// which bundles they expect to survive.
class SceneLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Base::NewResourceDatas list;
        const std::vector<Resource> resources = {
            {"Login.scene", SceneBundle("login", "Login", R"({"name": "LoginRoot"}, {"name": "Canvas"})"),
             {"Shared/Font.txt", "Shared/Atlas.txt"}, 0, {}},
            {"GameMain.scene", SceneBundle("main", "GameMain", R"({"name": "World"})"), {"Shared/Font.txt"}, 0, {}},
            {"Shared/Font.txt", testsupport::Bundle("font", {{"Shared/Font.txt", "font"}}), {}, 0, {}},
            {"Shared/Atlas.txt", testsupport::Bundle("atlas", {{"Shared/Atlas.txt", "atlas"}}), {}, 0, {}},
        };
        // The bundle files go into the data folder and the package gets only the list. The CRC is
        // taken from the same bytes that are written, so record and file agree.
        for (const Resource& r : resources) {
            testsupport::AddRecord(list, r, FileHelper::GetCrc(r.bytes));
            game.Download(r);
        }
        // Serialized after the loop, because the list has to hold all four records by then.
        // Install writes the package zip from this entry, and Init comes last, once the files are
        // in place.
        game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
        game.Install();
        Manager().Init();
    }
    void TearDown() override {
        // An empty scene is made active first, so one remains while all the others are unloaded.
        auto fresh = engine::SceneManager::CreateScene("Untitled");
        engine::SceneManager::SetActiveScene(fresh);
        // Counts down so that removing a scene does not shift the indices still to be visited.
        for (int i = engine::SceneManager::sceneCount() - 1; i >= 0; --i) {
            if (engine::SceneManager::GetSceneAt(i) != fresh) engine::SceneManager::UnloadScene(engine::SceneManager::GetSceneAt(i));
        }
        // Runs a frame after the unload requests while game still exists; its destructor, which
        // unloads the bundles, runs only after TearDown.
        Frame();
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own temporary
    // folder and cleared settings.
    TestGame game;
};

TEST_F(SceneLoadingTest, SyncLoadRecordsTheRootsOnceTheSceneIsBuilt) {
    // The scene's bundle and its dependencies are loaded by the time this call returns; the scene
    // itself needs the following frame.
    SceneLoader::LoadScene("Login");
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Login.scene")), nullptr);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Shared/Atlas.txt")), nullptr);
    // Between the call and the frame that builds the scene, an unload pass keeps the bundle.
    ResourceManager::UnloadUnusedAssets();
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Login.scene")), nullptr);
    Frame();
    const auto scene = engine::SceneManager::GetSceneByName("Login");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->rootCount(), 2);
    EXPECT_TRUE(Manager().IsResourceReference(Key("Login.scene")));
    ResourceManager::UnloadUnusedAssets();
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Login.scene")), nullptr);

    // Replacing the scene destroys its roots; the bundle goes, then its dependencies.
    SceneLoader::LoadScene("GameMain");
    Frame();
    EXPECT_FALSE(Manager().IsResourceReference(Key("Login.scene")));
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key("Login.scene")), nullptr);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Shared/Font.txt")), nullptr);  // GameMain's too
    // Atlas is checked only after this second pass, since Login's bundle had to go before its
    // dependency could. Font outlasts both passes because GameMain lists it too.
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key("Shared/Atlas.txt")), nullptr);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Shared/Font.txt")), nullptr);
}

TEST_F(SceneLoadingTest, ASceneWithoutAKeyIsStillAskedForByName) {
    const std::string bytes = SceneBundle("loose", "Loose", R"({"name": "LooseRoot"})");
    // Loaded straight through the engine and absent from the resource list, so the manager has no
    // record of it and its bundle count stays at 0. The span only views bytes, which lives until
    // the end of the test.
    auto loose = engine::AssetBundle::LoadFromMemory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_NE(loose, nullptr);
    SceneLoader::LoadSceneAdditive("Loose");
    Frame();
    ASSERT_NE(engine::SceneManager::GetSceneByName("Loose"), nullptr);
    EXPECT_FALSE(Manager().IsResourceReference(Key("Loose.scene")));
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);

    auto async = SceneLoader::LoadSceneAsyncAdditive("Loose");
    ASSERT_TRUE(FramesUntil([&] { return async->IsDone(); }));
    EXPECT_FALSE(async->Failed());
    // With no key there is no bundle to prepare, so the loader goes to the scene request without a
    // bundle loader, and that does not count as a failure.
    EXPECT_EQ(async->assetLoader, nullptr);
    EXPECT_FALSE(Manager().IsResourceReference(Key("Loose.scene")));
    loose->Unload(false);
}

TEST_F(SceneLoadingTest, AsyncProgressNeverFallsAndTheRootsAreRecordedWhenDone) {
    auto loader = SceneLoader::LoadSceneAsync("Login");
    std::vector<float> progress;
    // FramesUntil tests the condition before running a frame, so the first samples show the state
    // right after the call.
    ASSERT_TRUE(FramesUntil([&] {
        progress.push_back(loader->Progress());
        progress.push_back(loader->Progress());  // reading twice changes nothing
        return loader->IsDone();
    }));
    // Equal neighbours pass: 0.3, 0.3, 1.0 is sorted, while 0.3, 0.2 is not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The bundles were ready at once (0.3 of the way), then the scene request took its share.
    EXPECT_EQ(progress.front(), 0.3f);
    EXPECT_EQ(loader->Progress(), 1.0f);
    ASSERT_NE(loader->assetLoader, nullptr);
    EXPECT_EQ(loader->assetLoader->progress, 1.0f);
    EXPECT_EQ(loader->assetKey, "");
    ASSERT_NE(engine::SceneManager::GetSceneByName("Login"), nullptr);
    EXPECT_TRUE(Manager().IsResourceReference(Key("Login.scene")));
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key("Login.scene")), loader->assetLoader->assetBundle);

    // Dropping the bundle loader would leave only the request's share; the figure holds.
    auto other = SceneLoader::LoadSceneAsyncAdditive("GameMain");
    const float before = other->Progress();
    EXPECT_GT(before, 0.0f);
    other->Dispose();
    EXPECT_EQ(other->Progress(), before);
    // Five frames advance game time by 100 ms, giving a load that was still running after Dispose
    // the chance to show itself.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(engine::SceneManager::GetSceneByName("GameMain"), nullptr);  // the load went no further
    EXPECT_FALSE(Base::SceneAsyncLoader::IsLoading());
}

TEST_F(SceneLoadingTest, TwoAsyncLoadsPrepareTheirBundlesOneAfterTheOther) {
    auto first = SceneLoader::LoadSceneAsync("Login");
    auto second = SceneLoader::LoadSceneAsyncAdditive("GameMain");
    EXPECT_TRUE(Base::SceneAsyncLoader::IsLoading());
    ASSERT_TRUE(FramesUntil([&] {
        // While the first load has no scene request yet, its bundles are still being prepared, and
        // the second must not have created its bundle loader. The check is repeated on every poll,
        // including the one before the first frame.
        if (!first->async) {
            EXPECT_EQ(second->assetLoader, nullptr);
        }
        return first->IsDone() && second->IsDone();
    }));
    EXPECT_FALSE(Base::SceneAsyncLoader::IsLoading());
    EXPECT_NE(engine::SceneManager::GetSceneByName("Login"), nullptr);
    EXPECT_NE(engine::SceneManager::GetSceneByName("GameMain"), nullptr);
    EXPECT_TRUE(Manager().IsResourceReference(Key("GameMain.scene")));
}

TEST_F(SceneLoadingTest, AnAsyncLoadThatCannotStartEnds) {
    testsupport::LogCapture logs;
    // Removes the file after Init, so the list still names the scene while its bundle is gone; the
    // package holds no copy to fall back on. The empty suffix matches the record, so this is the
    // path Download wrote.
    std::filesystem::remove(game.dataPath() + FileName("GameMain.scene"));
    auto loader = SceneLoader::LoadSceneAsync("GameMain");
    // A failed load must still report done, or code polling IsDone would wait forever. It must
    // also clear the loading flag.
    ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }));
    EXPECT_TRUE(loader->Failed());
    EXPECT_FALSE(Base::SceneAsyncLoader::IsLoading());
    EXPECT_FALSE(Manager().IsResourceReference(Key("GameMain.scene")));
    // Nothing holds the dependency it loaded: a pass releases it.
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);
}

}  // namespace
