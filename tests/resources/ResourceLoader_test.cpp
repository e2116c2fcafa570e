// Resource loader: loads by name at once and over frames (one at a time), raw resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <string>
#include <vector>

#include "ResourceTestGame.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceRoutines.h"
#include "support/LogCapture.h"

namespace {

using Base::ResourceLoader;
using Base::ResourceManager;
using testsupport::FileName;
using testsupport::Frame;
using testsupport::FramesUntil;
using testsupport::Key;
using testsupport::LogCapture;
using testsupport::Resource;
using testsupport::TestGame;

// Drives the resource loader through a small installed game: by-name loads that return at once,
// by-name loads that finish over frames, and raw files handed out as bytes or as a stream. The
// fixture records five resources in one list and places each file either in the package or in the
// data folder, so every test crosses both places. List, install and Init have to come in that
// order, because loads look names up in the list. The tests share the manager singleton, and check
// through it which bundles stayed loaded and which assets were recorded under a key.
ResourceManager& Manager() { return ResourceManager::Instance(); }

std::string TextOf(const ResourceLoader::ObjectPtr& obj) {
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(obj);
    return text ? text->text() : "<none>";
}

class ResourceLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every resource gets a record with the CRC of its bytes, but its file goes to one place
        // only: the package or the data folder. A test that reads it therefore also proves which
        // place was searched.
        const auto add = [&](Resource r, bool packaged) {
            testsupport::AddRecord(list_, r, FileHelper::GetCrc(r.bytes));
            if (packaged) {
                game.PackageFile(FileName(r.name, r.suffix), r.bytes);
            } else {
                game.Download(r);
            }
        };
        // The bundle holds two assets, which is why LoadAll gives 2 for this name, and it depends
        // on a font bundle that lies in the package while this one is downloaded.
        add({"UI/Icons.txt", testsupport::Bundle("icons", {{"UI/Icons.txt", "icons"}, {"UI/Extra.txt", "extra"}}),
             {"Shared/Font.txt"}, 0, {}},
            false);
        add({"Shared/Font.txt", testsupport::Bundle("font", {{"Shared/Font.txt", "font"}}), {}, 0, {}}, true);
        add({"UI/Other.txt", testsupport::Bundle("other", {{"UI/Other.txt", "other"}}), {}, 0, {}}, false);
        add({"Install/Unpackage/Lua.bin", "packaged lua", {}, Base::Unpackage, ".bin"}, true);
        add({"Install/Unpackage/Data.bin", "downloaded data", {}, Base::Unpackage, ".bin"}, false);
        // The list is serialized after the last add, since a record added later would not be in
        // the packaged bytes. The result of Init is not checked: this list lacks essential names
        // such as "UI/Install/GameState", and the loads work without a good verdict.
        game.PackageFile("NewResourceList.ab", testsupport::Serialize(list_));
        game.Install();
        Manager().Init();
    }

    TestGame game;
    Base::NewResourceDatas list_;
};

TEST_F(ResourceLoaderTest, LoadRecordsWhatItGives) {
    const auto icons = ResourceLoader::Load<engine::TextAsset>("UI/Icons.txt");
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(icons->text(), "icons");
    EXPECT_EQ(Manager().GetReferenceResource<engine::TextAsset>(Key("UI/Icons.txt")), icons);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("Shared/Font.txt")), nullptr);  // the packaged dependency

    // The stale value shows that LoadAtlas writes the key on both outcomes: the resource's key on
    // success and an empty string for a name that is not listed.
    std::string key = "stale";
    EXPECT_NE(ResourceLoader::LoadAtlas<engine::TextAsset>("UI/Other.txt", key), nullptr);
    EXPECT_EQ(key, Key("UI/Other.txt"));
    EXPECT_EQ(ResourceLoader::LoadAtlas<engine::TextAsset>("Not/Listed.txt", key), nullptr);
    EXPECT_EQ(key, "");

    const auto all = ResourceLoader::LoadAll("UI/Icons.txt");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 2u);
    // The first asset was already recorded by the Load above and is still held by icons. The count
    // is 2 and not 3, so loading it again adds no second entry.
    EXPECT_EQ(Manager().GetReferenceResources(Key("UI/Icons.txt")).size(), 2u);
    EXPECT_FALSE(ResourceLoader::LoadAll("Not/Listed.txt").has_value());
    const auto typed = ResourceLoader::LoadAll<engine::TextAsset>("UI/Other.txt");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->size(), 1u);
}

TEST_F(ResourceLoaderTest, AnAssetTheBundleLacksGivesNothingAndRecordsNothing) {
    // "UI/Missing.txt" has no record: nothing is loaded for it at all.
    EXPECT_EQ(ResourceLoader::Load("UI/Missing.txt", ""), nullptr);
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);
    // A listed bundle asked for a type it does not hold.
    LogCapture logs;
    EXPECT_EQ(ResourceLoader::Load("UI/Other.txt", "Material"), nullptr);
    EXPECT_TRUE(Manager().GetReferenceResources(Key("UI/Other.txt")).empty());
    // The bundle is opened before the type is looked for, so it stays loaded although the request
    // gave nothing and recorded no asset.
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key("UI/Other.txt")), nullptr);
}

TEST_F(ResourceLoaderTest, AsyncLoadsRunOneAtATime) {
    std::vector<std::string> events;
    // Builds a callback that writes one event such as "first:icons:busy". The last part is added
    // when the loading flag is still up at the moment of the call, which makes order, content and
    // flag visible in one string.
    auto record = [&](const char* tag) {
        return [&events, tag](ResourceLoader::ObjectPtr obj) {
            events.push_back(std::string(tag) + ":" + TextOf(obj) + (ResourceLoader::IsAsyncLoading() ? ":busy" : ""));
        };
    };
    ResourceLoader::LoadAsync("UI/Icons.txt", "TextAsset", record("first"));
    ResourceLoader::LoadAsync("UI/Other.txt", "TextAsset", record("second"));
    EXPECT_TRUE(ResourceLoader::IsAsyncLoading());
    // The second has not touched its bundle while the first is under way.
    for (int i = 0; i < 3000 && events.empty(); ++i) {
        // Checked before each frame until the first event arrives. The limit of 3000 frames turns
        // a load that never ends into a failed assertion below instead of a hang.
        EXPECT_EQ(Manager().GetLoadedAssetBundle(Key("UI/Other.txt")), nullptr);
        Frame();
    }
    ASSERT_TRUE(FramesUntil([&] { return events.size() == 2; }));
    // Each calls back while it still holds the flag, and gives it up afterwards.
    EXPECT_EQ(events, (std::vector<std::string>{"first:icons:busy", "second:other:busy"}));
    EXPECT_FALSE(ResourceLoader::IsAsyncLoading());
    // The callback kept no pointer to the asset, yet it is still recorded under its key.
    EXPECT_FALSE(Manager().GetReferenceResources(Key("UI/Other.txt")).empty());
}

TEST_F(ResourceLoaderTest, AsyncLoadsOfRawOrUnknownNames) {
    struct Case {
        const char* name;
        bool callsBack;
        bool logs;
    };
    const std::vector<Case> cases = {
        {"Install/Unpackage/Lua.bin", true, true},      // a raw resource
        {"Install/Unpackage/Missing.bin", true, true},  // no key, but a raw resource's name
        {"UI/Nothing.txt", false, false},               // no key: never called back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        int calls = 0;
        // A non-null start value separates a callback that delivered null from one that did not
        // run: got becomes null only if the callback assigned it.
        ResourceLoader::ObjectPtr got = engine::TextAsset::Create("sentinel", {});
        ResourceLoader::LoadAsync(c.name, "", [&](ResourceLoader::ObjectPtr obj) {
            ++calls;
            got = std::move(obj);
        });
        // A name without a callback can only be tested by waiting, so each case gets a few frames
        // before the calls are counted.
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_EQ(calls, c.callsBack ? 1 : 0);
        if (c.callsBack) {
            EXPECT_EQ(got, nullptr);
        }
        const auto errors = logs.Take(LogCapture::kError);
        EXPECT_EQ(errors, c.logs ? std::vector<std::string>{"The source : " + std::string(c.name) + " is Unpackage resource!"}
                                 : std::vector<std::string>{});
        EXPECT_FALSE(ResourceLoader::IsAsyncLoading());
    }
}

class Host : public engine::Behaviour {};

TEST_F(ResourceLoaderTest, AStoppedLoadGivesUpTheFlagWithoutCallingBack) {
    auto host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    // Routines started now belong to the host, which lets StopAllRoutines below cut the load off
    // in the middle.
    Base::ResourceRoutines::SetStarter([host](engine::Routine r) { return host->StartRoutine(std::move(r)); });
    bool called = false;
    ResourceLoader::LoadAsync("UI/Icons.txt", "TextAsset", [&](ResourceLoader::ObjectPtr) { called = true; });
    // The load has already been handed to the host. The starter is taken back so that the second
    // load does not run on the host, which is destroyed by then.
    Base::ResourceRoutines::SetStarter({});
    ASSERT_TRUE(ResourceLoader::IsAsyncLoading());
    host->StopAllRoutines();
    // The flag must fall through the stop itself, with no frame in between. If it stayed up, the
    // next load would wait for a routine that no longer runs.
    EXPECT_FALSE(ResourceLoader::IsAsyncLoading());
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(called);
    engine::Object::DestroyImmediate(host->gameObject());

    // The next load is not held up.
    ResourceLoader::ObjectPtr got;
    ResourceLoader::LoadAsync("UI/Other.txt", "TextAsset", [&](ResourceLoader::ObjectPtr obj) { got = std::move(obj); });
    ASSERT_TRUE(FramesUntil([&] { return got != nullptr; }));
    EXPECT_EQ(TextOf(got), "other");
}

// Reads from the current position to the end, byte for byte and without skipping white space, and
// leaves the stream used up.
std::string ReadAll(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

TEST_F(ResourceLoaderTest, RawResourcesFromTheDataFolderOrThePackage) {
    // Keeps a result without a value apart from an empty file: the first becomes "<nothing>", the
    // second an empty string.
    const auto asText = [](const std::optional<std::vector<uint8_t>>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<nothing>");
    };
    EXPECT_EQ(asText(ResourceLoader::LoadUnpackageResBuffer("Install/Unpackage/Lua.bin")), "packaged lua");
    EXPECT_EQ(asText(ResourceLoader::LoadUnpackageResBuffer("Install/Unpackage/Data.bin")), "downloaded data");
    auto stream = ResourceLoader::LoadUnpackageResStream("Install/Unpackage/Lua.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "packaged lua");
    stream = ResourceLoader::LoadUnpackageResStream("Install/Unpackage/Data.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "downloaded data");

    LogCapture logs;
    EXPECT_FALSE(ResourceLoader::LoadUnpackageResBuffer("UI/Other.txt").has_value());  // a bundle
    EXPECT_FALSE(ResourceLoader::LoadUnpackageResBuffer("Install/Unpackage/None.bin").has_value());
    // The exact comparison covers both calls above: a listed bundle is refused with an error,
    // while a name that is not listed gives no value and logs nothing.
    EXPECT_EQ(logs.Take(LogCapture::kError), std::vector<std::string>{"UI/Other.txt is not Unpackage resource!! 1"});

    // A listed raw file that is neither downloaded nor packaged.
    std::filesystem::remove(game.dataPath() + FileName("Install/Unpackage/Data.bin", ".bin"));
    EXPECT_FALSE(ResourceLoader::LoadUnpackageResBuffer("Install/Unpackage/Data.bin").has_value());
}

}  // namespace
