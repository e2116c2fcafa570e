/*
 * Loads scenes out of an asset bundle built in memory and checks when a requested load takes
 * effect, what survives it, and what an asynchronous load reports on the way. A load request
 * changes nothing inside the call; the scene appears during a following Frame(), so the tests look
 * at the state on both sides of it. A listener added in SetUp records loaded scenes with their
 * mode as strings, and the tests compare that list whole. The scene list is static state shared
 * between tests, so TearDown must bring it back to one scene.
 */
#include "BundleTestSupport.h"
#include "platform/engine/scene/Scene.h"

using namespace engine;
using namespace enginetest;

namespace {

class SceneLoadTest : public BundleTest {
protected:
    void SetUp() override {
        BundleTest::SetUp();
        AssetBundleBuilder b("scenes");
        ASSERT_TRUE(b.AddScene("Assets/GameResources/Scenes/Level1.scene",
                               R"({"roots": [{"name": "Ground"}, {"name": "Sky", "children": [{"name": "Sun"}]}]})"));
        ASSERT_TRUE(b.AddScene("Assets/GameResources/Scenes/Hud.scene", R"({"roots": [{"name": "HudRoot"}]})"));
        bundle = AssetBundle::LoadFromMemory(b.Build());
        ASSERT_NE(bundle, nullptr);
        listener = SceneManager::AddSceneLoadedListener([this](const std::shared_ptr<Scene>& s, LoadSceneMode m) {
            loaded.push_back(s->name() + (m == LoadSceneMode::Single ? ":single" : ":additive"));
        });
    }
    void TearDown() override {
        // The callback captures this fixture, so it has to go before the fixture does.
        SceneManager::RemoveSceneLoadedListener(listener);
        // Leave one fresh scene, as the next test expects.
        auto fresh = SceneManager::CreateScene("Untitled");
        // The replacement exists before the old scenes go, because the last loaded scene cannot be
        // unloaded.
        SceneManager::SetActiveScene(fresh);
        // Counts down because an unload shortens the list; counting up would skip the scene that
        // moves into the freed index.
        for (int i = SceneManager::sceneCount() - 1; i >= 0; --i)
            if (SceneManager::GetSceneAt(i) != fresh) SceneManager::UnloadScene(SceneManager::GetSceneAt(i));
        BundleTest::TearDown();
    }
    std::shared_ptr<AssetBundle> bundle;
    std::vector<std::string> loaded;
    int listener = 0;
};

TEST_F(SceneLoadTest, SceneBundlesListScenesAndRefuseLoadAsset) {
    EXPECT_TRUE(bundle->isStreamedSceneAssetBundle());
    // Level1 was added first, yet Hud is expected first: the paths come back sorted.
    EXPECT_EQ(bundle->GetAllScenePaths(),
              (std::vector<std::string>{"Assets/GameResources/Scenes/Hud.scene", "Assets/GameResources/Scenes/Level1.scene"}));
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    EXPECT_TRUE(bundle->Contains("Level1"));
    EXPECT_EQ(bundle->LoadAsset("Scenes/Level1.scene"), nullptr);
    EXPECT_FALSE(SceneManager::LoadScene("NoSuchScene"));
    EXPECT_EQ(SceneManager::LoadSceneAsync("NoSuchScene"), nullptr);
}

TEST_F(SceneLoadTest, SingleLoadReplacesScenesNextFrameAndKeepsKeptObjects) {
    auto old = SceneObject::Create("OldObject");
    auto kept = SceneObject::Create("Kept");
    SceneObject::DontDestroyOnLoad(kept.get());
    ASSERT_TRUE(SceneManager::LoadScene("Level1"));
    EXPECT_FALSE(old->IsDestroyed());  // nothing happens inside the call
    EXPECT_EQ(SceneManager::GetSceneByName("Level1"), nullptr);
    Frame();
    auto level = SceneManager::GetActiveScene();
    EXPECT_EQ(level->name(), "Level1");
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    ASSERT_EQ(level->rootCount(), 2);
    // Roots keep the order of the bundle's description, so index 1 is Sky and its child 0 is Sun.
    EXPECT_EQ(level->GetRootGameObjects()[1]->transform()->GetChild(0)->gameObject()->name(), "Sun");
    EXPECT_TRUE(old->IsDestroyed());
    EXPECT_FALSE(kept->IsDestroyed());
    EXPECT_NE(SceneObject::Find("Sky/Sun"), nullptr);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Level1:single"}));

    // A partial path in another letter case, without the extension, still finds Scenes/Hud.scene.
    ASSERT_TRUE(SceneManager::LoadScene("scenes/hud", LoadSceneMode::Additive));
    Frame();
    EXPECT_EQ(SceneManager::sceneCount(), 2);
    EXPECT_EQ(SceneManager::GetActiveScene(), level);
    EXPECT_EQ(SceneManager::GetSceneByName("Hud")->rootCount(), 1);
    EXPECT_NE(SceneObject::Find("Ground"), nullptr);

    auto unload = SceneManager::UnloadSceneAsync("Hud");
    ASSERT_NE(unload, nullptr);
    ASSERT_TRUE(WaitDone(*unload));
    EXPECT_EQ(SceneManager::GetSceneByName("Hud"), nullptr);
    EXPECT_EQ(SceneObject::Find("HudRoot"), nullptr);
    EXPECT_EQ(SceneManager::UnloadSceneAsync(level), nullptr);  // the last loaded scene
}

TEST_F(SceneLoadTest, AsyncLoadWaitsForActivation) {
    auto op = SceneManager::LoadSceneAsync("Level1", LoadSceneMode::Additive);
    ASSERT_NE(op, nullptr);
    op->SetAllowSceneActivation(false);
    EXPECT_FLOAT_EQ(op->progress(), 0);
    Frame();
    // Progress stops at 0.9 while activation is held back, and more frames do not finish the load.
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(SceneManager::GetSceneByName("Level1"), nullptr);
    op->SetAllowSceneActivation(true);
    Frame();
    ASSERT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1);
    ASSERT_NE(op->scene(), nullptr);
    EXPECT_EQ(op->scene()->rootCount(), 2);
    EXPECT_NE(SceneManager::GetActiveScene(), op->scene());  // additive
    EXPECT_EQ(loaded, (std::vector<std::string>{"Level1:additive"}));

    // The bundle going before the load runs fails the load cleanly.
    auto late = SceneManager::LoadSceneAsync("Hud");
    ASSERT_NE(late, nullptr);
    // The operation still ends as done but has no scene, so isDone() alone does not mean that a
    // load succeeded.
    bundle->Unload(false);
    Frame();
    EXPECT_TRUE(late->isDone());
    EXPECT_EQ(late->scene(), nullptr);
}

}  // namespace
