// The sprite atlas from description to sprite: the packer's expansion of an atlas description
// (and its refusals), then UIAtlas finding sprites of the packed atlas by atlas and name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "UiTestContent.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/ObjectTreeValidation.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/widgets/UIAtlas.h"
#include "ui/widgets/WidgetComponents.h"

namespace {

using uitest::Assets;
using uitest::Bytes;

// Expansion works on the map in place: the .atlas entry goes, one .sprite per listed name and a
// .prefab come, and the texture stays.
TEST(AtlasPack, AnAtlasBecomesItsSpritesAndItsTemplate) {
    Assets assets;
    uitest::AddAtlas(assets, "UI/Atlas", "Emoji", {"smile", "wink"});
    ExpandAtlases(assets);
    EXPECT_FALSE(assets.contains("UI/Atlas/Emoji.atlas"));
    ASSERT_TRUE(assets.contains("UI/Atlas/Emoji/smile.sprite"));
    ASSERT_TRUE(assets.contains("UI/Atlas/Emoji/wink.sprite"));
    ASSERT_TRUE(assets.contains("UI/Atlas/Emoji.prefab"));
    EXPECT_TRUE(assets.contains("UI/Atlas/Emoji.png"));
    const auto wink = nlohmann::json::parse(assets["UI/Atlas/Emoji/wink.sprite"]);
    // The sprites lie side by side in 16-pixel cells, so the second one, wink, starts at x = 16.
    EXPECT_EQ(wink["rect"], nlohmann::json::parse("[16, 0, 16, 16]"));
    EXPECT_EQ(wink["texture"], "UI/Atlas/Emoji.png");
    const auto atlas = nlohmann::json::parse(assets["UI/Atlas/Emoji.prefab"]);
    EXPECT_EQ(atlas["components"][0]["type"], "UIAtlas");
    // The template refers to its sprites by asset path and in the order of the description, so
    // index 1 is wink again.
    EXPECT_EQ(atlas["components"][0]["fields"]["sprites"][1]["sprite"]["asset"], "UI/Atlas/Emoji/wink.sprite");
}

// Each row pairs a description with a part of the message it must cause. The rows run from faults
// of the whole file, through the texture, to single sprites.
TEST(AtlasPack, ABadAtlasIsRefusedNamingItsFileAndTheFault) {
    // A texture that exists and reads, so that the rows built on it can fail only by the fault
    // they add.
    const std::string texture = R"("texture": "UI/A.png")";
    // Some rows rest on numbers or on the other assets: x 60 plus width 8 is 68, past the 64-pixel
    // edge; a rect of no width counts as outside; "a" and "A" clash because names are compared
    // without case; and sprite b would land on UI/Bad/b.sprite, which is there already.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "not valid JSON"},
        {"[1, 2]", "must be a JSON object"},
        {R"({"sprites": []})", "\"texture\" must name"},
        {R"({"texture": "UI/None.png", "sprites": [{"name": "a", "rect": [0, 0, 1, 1]}]})", "is not in the content"},
        {R"({"texture": "UI/Notes.txt", "sprites": [{"name": "a", "rect": [0, 0, 1, 1]}]})", "is not a texture"},
        {R"({"texture": "UI/Broken.png", "sprites": [{"name": "a", "rect": [0, 0, 1, 1]}]})", "does not read"},
        {"{" + texture + R"(, "sprites": []})", "at least one sprite"},
        {"{" + texture + R"(, "sprites": [{"rect": [0, 0, 1, 1]}]})", "sprites[0]: \"name\" must be a plain file name"},
        {"{" + texture + R"(, "sprites": [{"name": "../x", "rect": [0, 0, 1, 1]}]})", "plain file name"},
        {"{" + texture + R"(, "sprites": [{"name": "a"}]})", "\"rect\" must be four numbers"},
        {"{" + texture + R"(, "sprites": [{"name": "a", "rect": [60, 0, 8, 8]}]})", "outside the 64x32 texture"},
        {"{" + texture + R"(, "sprites": [{"name": "a", "rect": [0, 0, 0, 8]}]})", "outside"},
        {"{" + texture + R"(, "sprites": [{"name": "a", "rect": [0, 0, 1, 1]}, {"name": "A", "rect": [0, 0, 1, 1]}]})",
         "sprites[1]: the sprite \"A\" is given twice"},
        {"{" + texture + R"(, "sprites": [{"name": "a", "rect": [0, 0, 1, 1], "pivot": "middle"}]})", "\"pivot\""},
        {"{" + texture + R"(, "pixelsPerUnit": 0, "sprites": [{"name": "a", "rect": [0, 0, 1, 1]}]})", "pixelsPerUnit"},
        {"{" + texture + R"(, "sprites": [{"name": "b", "rect": [0, 0, 1, 1]}]})", "makes \"UI/Bad/b.sprite\""},
    };
    // The assets are built anew for each row, with its text as UI/Bad.atlas. Broken.png has a
    // texture's name but no picture in it, and Notes.txt is no texture by its name.
    for (const auto& [text, expected] : cases) {
        Assets assets = {{"UI/A.png", uitest::Png(64, 32)},
                         {"UI/Broken.png", Bytes("no picture")},
                         {"UI/Notes.txt", Bytes("notes")},
                         {"UI/Bad/b.sprite", Bytes("{}")},
                         {"UI/Bad.atlas", Bytes(text)}};
        const Assets before = assets;
        try {
            ExpandAtlases(assets);
            ADD_FAILURE() << text << " was taken";
        } catch (const PackError& e) {
            // The message must start with the file's path in the content folder, not just its
            // asset name, so that whoever packs can find the file.
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("Assets/GameResources/UI/Bad.atlas")) << what;
            EXPECT_NE(what.find(expected), std::string::npos) << text << " -> " << what;
        }
        // A refusal changes nothing: no sprite made before the fault was met may stay in the map,
        // and the .atlas entry must still be there.
        EXPECT_EQ(assets, before) << text;
    }
}

// A content folder with an atlas reads as its expanded assets, a bundle may name them, and the
// atlas template passes the packer's check of templates against the client's components.
TEST(AtlasPack, AContentFolderPacksItsAtlases) {
    testsupport::TempDir dir;
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = dir.path() / name;
        std::filesystem::create_directories(path.parent_path());
        testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    };
    // Only what AddAtlas makes is written to disk. The sprites and the template named in
    // content.json below exist only once the folder's atlases are expanded, so reading must expand
    // them before it resolves the bundles.
    Assets assets;
    uitest::AddAtlas(assets, "UI/Atlas", "Emoji", {"b1_1", "b1_2"});
    for (const auto& [name, bytes] : assets) write("Assets/GameResources/" + name, bytes);
    write("Lua/Main.lua", Bytes("return true"));
    write("content.json", Bytes(R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 1,
        "clientVersion": "1.0", "bundles": [{"name": "UI/Atlas/Emoji.prefab",
        "assets": ["UI/Atlas/Emoji/b1_1.sprite", "UI/Atlas/Emoji/b1_2.sprite"], "type": ["Install"]}]})"));
    const ContentFolder content = ContentFolder::Read(dir.path());
    EXPECT_FALSE(content.assets.contains("UI/Atlas/Emoji.atlas"));
    ASSERT_EQ(content.bundles.size(), 1u);
    // The manifest lists two assets but the bundle holds three: the template that gives the bundle
    // its name belongs to it as well.
    EXPECT_EQ(content.bundles[0].assets,
              (std::vector<std::string>{"UI/Atlas/Emoji.prefab", "UI/Atlas/Emoji/b1_1.sprite", "UI/Atlas/Emoji/b1_2.sprite"}));
    EXPECT_NO_THROW(ObjectTreeValidation::Check(content));
}

// Installs three bundles for the lookups: a sound atlas expanded by the packer, one that lists a
// sprite twice, and a template without an atlas component.
class AtlasLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The templates name their component by the string "UIAtlas", which has to be registered
        // before a template is loaded.
        ui::RegisterWidgetComponents();
        Assets emoji;
        uitest::AddAtlas(emoji, "UI/Atlas", "Emoji", {"smile", "wink", "heart"});
        ExpandAtlases(emoji);
        // An atlas template written by hand that lists a sprite twice, and a template that is no atlas.
        Assets twice = {{"UI/Atlas/Twice.png", uitest::Png(8, 8)},
                        {"UI/Atlas/Twice/dot.sprite", Bytes(R"({"texture": "UI/Atlas/Twice.png"})")}};
        // Written by hand because the packer refuses a repeated name. The empty entry in the
        // middle has no sprite, and the lookup has to get past it.
        twice["UI/Atlas/Twice.prefab"] = Bytes(R"({"name": "Twice", "components": [{"type": "UIAtlas", "fields":
            {"sprites": [{"sprite": {"asset": "UI/Atlas/Twice/dot.sprite"}}, {}, {"sprite": {"asset": "UI/Atlas/Twice/dot.sprite"}}]}}]})");
        Assets plain = {{"UI/Atlas/Plain.prefab", Bytes(R"({"name": "Plain"})")}};
        uitest::InstallBundles(game_, {{"UI/Atlas/Emoji.prefab", emoji},
                                       {"UI/Atlas/Twice.prefab", twice},
                                       {"UI/Atlas/Plain.prefab", plain}});
    }
    void TearDown() override {
        // The active scene is reached through a static call and is not owned by the fixture, so
        // objects left in it could be met by the next test.
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            engine::Object::DestroyImmediate(root);
    }

    // As a member it is made before SetUp and destroyed after TearDown, so the installed bundles
    // outlast the scene's objects.
    testsupport::TestGame game_;
};

TEST_F(AtlasLookup, SpritesAreFoundByAtlasAndNameAndHoldTheirBundle) {
    // The lookup takes the bare atlas name, while the bundle is called UI/Atlas/Emoji.prefab;
    // folder and ending are added on the way.
    const auto wink = ui::UIAtlas::GetSprite("Emoji", "wink");
    ASSERT_NE(wink, nullptr);
    EXPECT_EQ(wink->name(), "wink");
    EXPECT_EQ(wink->rect(), (engine::SpriteRect{16, 0, 16, 16}));
    ASSERT_NE(wink->texture(), nullptr);
    EXPECT_EQ(wink->texture()->width(), 64);
    // The second lookup reads the same atlas; the reference keeps the bundle while the sprite lives.
    EXPECT_EQ(ui::UIAtlas::GetSprite("Emoji", "wink"), wink);
    // The resource manager knows the bundle by this key, not by its plain name. The reference must
    // stand under the atlas's bundle and lead to the very sprite that was returned.
    const std::string key = testsupport::Key("UI/Atlas/Emoji.prefab");
    EXPECT_TRUE(Base::ResourceManager::Instance().IsResourceReference(key));
    EXPECT_EQ(Base::ResourceManager::Instance().GetReferenceResource<engine::Sprite>(key), wink);
}

TEST_F(AtlasLookup, WhatIsMissingGivesNothingAndSaysWhat) {
    // The rows fail at different stages: the atlas loads but lacks the sprite, there is no such
    // bundle, or the template loads but its root has no UIAtlas. The message gives the full path,
    // as in Nowhere becoming UI/Atlas/Nowhere.prefab.
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
        {{"Emoji", "frown"}, "atlas UI/Atlas/Emoji.prefab has no sprite frown"},
        {{"Nowhere", "smile"}, "no atlas UI/Atlas/Nowhere.prefab"},
        {{"Plain", "smile"}, "atlas UI/Atlas/Plain.prefab has no UIAtlas on its root"},
        {{"", ""}, "no atlas UI/Atlas/.prefab"},
    };
    for (const auto& [query, message] : cases) {
        // A new capture for each row, so a message logged for an earlier row cannot satisfy this
        // one.
        testsupport::LogCapture logs;
        EXPECT_EQ(ui::UIAtlas::GetSprite(query.first, query.second), nullptr) << message;
        EXPECT_TRUE(logs.Has(message)) << message;
    }
}

TEST_F(AtlasLookup, ANameGivenTwiceIsAnErrorOfTheAtlasAndTheFirstSpriteIsKept) {
    // Must be in place before the first lookup, because that is when the index is built and the
    // repeated name reported.
    testsupport::LogCapture logs;
    const auto dot = ui::UIAtlas::GetSprite("Twice", "dot");
    ASSERT_NE(dot, nullptr);
    // One error for the one repeat; the lookup still returns a sprite, so a faulty atlas stays
    // usable.
    EXPECT_EQ(logs.Count(testsupport::LogCapture::kError, "holds the sprite dot twice"), 1u);
    EXPECT_NE(ui::UIAtlas::GetSprite("Twice", "dot"), nullptr);
    EXPECT_EQ(logs.Count(testsupport::LogCapture::kError, "holds the sprite dot twice"), 1u);  // the index is built once
}

}  // namespace
