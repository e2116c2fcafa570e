// Resource manager: start-up verdicts, lists, packaged and raw files, optional downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ResourceTestGame.h"
#include "base/DownloadSettings.h"
#include "net/Rc4.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceRoutines.h"
#include "support/LogCapture.h"

namespace {

using Base::ResourceManager;
using testsupport::FileName;
using testsupport::Key;
using testsupport::LogCapture;
using testsupport::Frame;
using testsupport::FramesUntil;
using testsupport::Resource;
using testsupport::TestGame;

// Checks the resource manager from start-up to unloading, each test building its own game on disk.
// A test fills the package, the data folder, the current list and the stored settings, then calls
// Install and Init, and only then asks the singleton for paths, downloads or bundles. Two lists
// run through everything: the packaged one and the current one in the data folder, which Init may
// replace with the packaged bytes. Later tests follow a bundle through its dependencies, weak
// references and unload passes, and through loads spread over frames. Static fields and stored
// settings outlive a single call, so their order of change matters.
constexpr int kLog = 3;

ResourceManager& Manager() { return ResourceManager::Instance(); }

// Matches a whole message, not a part of one, so "fail!" and "fail! 2" count as different
// messages.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string ReadAll(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

// The essential resources with small files of their own.
std::vector<Resource> Essentials() {
    std::vector<Resource> out;
    for (const std::string& name : ResourceManager::EssentialResourceNames()) {
        Resource r{name, "file of " + name, {}, 0, {}};
        // Raw files need this type, since GetUnpackageResPath refuses a listed resource without
        // it.
        if (name.find("Unpackage") != std::string::npos) r.type = Base::Unpackage;
        out.push_back(r);
    }
    return out;
}

uint32_t Crc(const Resource& r) { return FileHelper::GetCrc(r.bytes); }

// Puts every resource into the packaged list and the package.
void PackageAll(TestGame& game, const std::vector<Resource>& resources) {
    // A second call writes a new list over the earlier one but does not remove files packaged
    // before. The test that drops an essential record relies on this: the file is still there and
    // just the record is gone.
    Base::NewResourceDatas list;
    for (const Resource& r : resources) {
        testsupport::AddRecord(list, r, Crc(r));
        game.PackageFile(FileName(r.name, r.suffix), r.bytes);
    }
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
}

// ---- Init ----

struct InitCase {
    // More than a label: the expected repair state is read from whether this text starts with
    // "repair".
    const char* what;
    // Runs after all essentials were packaged and before Install, so it changes a complete game
    // instead of building one.
    std::function<void(TestGame&)> arrange;
    bool ok;
    const char* error;  // expected error message, or null
    int fixAfter;       // stored FIX_GAME_CLIENT after Init
};

TEST(ResourceManagerInit, EssentialResourceVerdicts) {
    const std::vector<InitCase> cases = {
        {"all packaged, no current list yet", [](TestGame&) {}, true, nullptr, 0},
        {"all downloaded and current",
         [](TestGame& game) {
             Base::NewResourceDatas list;
             for (const Resource& r : Essentials()) {
                 testsupport::AddRecord(list, r, Crc(r));
                 game.Download(r);
             }
             // Empties the package so that the good verdict can rest on the downloaded copies
             // alone. An empty packaged list is put back at once, because Init reads one.
             game.package.clear();
             game.PackageFile("NewResourceList.ab", testsupport::Serialize(Base::NewResourceDatas()));
             game.SetCurrentList(list);
         },
         true, nullptr, 0},
        {"an essential resource missing from the list",
         [](TestGame& game) {
             auto all = Essentials();
             // Takes away the record but not the packaged file, so the verdict follows the list.
             all.erase(all.begin() + 8);  // "UI/Install/GameState"
             PackageAll(game, all);
         },
         false, "ResouceManager Init fail!", 1},
        {"a downloaded copy that fails its CRC",
         [](TestGame& game) {
             Base::NewResourceDatas list;
             for (Resource r : Essentials()) {
                 testsupport::AddRecord(list, r, Crc(r));
                 // Altered after the record was written: the record keeps the CRC of the unchanged
                 // bytes while the file gains one byte, and the two no longer agree.
                 if (r.name.find("Data.bin") != std::string::npos) r.bytes += "x";
                 game.Download(r);
             }
             game.SetCurrentList(list);
         },
         false, "ResouceManager Init fail 2!", 1},
        {"repair mode trusts the package and skips the check",
         [](TestGame& game) {
             // The setting has to be stored before Init, which reads it to choose repair mode.
             engine::StoredSettings::Instance().SetInt("FIX_GAME_CLIENT", 1);
             game.SetCurrentList(Base::NewResourceDatas());  // would fail the check
         },
         true, "Run to fix game client!!", 1},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame game;
        PackageAll(game, Essentials());
        c.arrange(game);
        game.Install();
        // Starts after Install, so the errors compared below come from Init alone.
        LogCapture logs;
        EXPECT_EQ(Manager().Init(), c.ok);
        const auto errors = logs.Take(LogCapture::kError);
        if (c.error) {
            EXPECT_TRUE(Contains(errors, c.error)) << ::testing::PrintToString(errors);
        } else {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        }
        // A failed Init leaves 1 behind, the same value that puts a start into repair mode. A
        // successful repair start keeps its 1 as well; Init does not clear it.
        EXPECT_EQ(engine::StoredSettings::Instance().GetInt("FIX_GAME_CLIENT", 0), c.fixAfter);
        // Tells the mode of this start from the stored setting: the failed cases have 1 stored by
        // now, yet this start was not a repair.
        EXPECT_EQ(Manager().IsFixGameClient(), std::string(c.what).rfind("repair", 0) == 0);
    }
}

TEST(ResourceManagerInit, RepairModeTakesEveryFileFromThePackage) {
    TestGame game;
    auto all = Essentials();
    PackageAll(game, all);
    // A downloaded Lua.bin and a current list that differ from the package's.
    Resource lua = all[3];
    // The record added below takes its CRC from these changed bytes, so the downloaded copy and
    // its list agree. Nothing but repair mode can then explain why the copy is passed over.
    lua.bytes = "downloaded lua";
    game.Download(lua);
    Base::NewResourceDatas stale;
    testsupport::AddRecord(stale, lua, Crc(lua));
    game.SetCurrentList(stale);
    engine::StoredSettings::Instance().SetInt("FIX_GAME_CLIENT", 1);
    game.Install();
    ASSERT_TRUE(Manager().Init());
    // Repair mode also overwrites the current list on disk, byte for byte, with the packaged one.
    EXPECT_EQ(testsupport::ReadFile(game.dataPath() + "NewResourceList.ab"),
              game.package.at("NewResourceList.ab").data);
    bool streaming = false;
    // The path is the bare file name inside the package. A downloaded copy would have been
    // answered with the data folder in front and streaming left false.
    EXPECT_EQ(Manager().GetUnpackageResPath(lua.name, streaming), FileName(lua.name));
    EXPECT_TRUE(streaming);
}

struct VersionCase {
    const char* what;
    float storedVersion;  // < -100: not stored
    // As with the version, a value of -100 or below means that nothing is stored.
    int storedCode;
    bool isNew;
};

TEST(ResourceManagerInit, NewClientReplacesTheCurrentList) {
    // A stored 2.505 still passes as the running version and 2.52 does not, so the comparison has
    // a tolerance. The third case differs in the version code alone, 6 against 7, and that is
    // enough to count as new.
    const std::vector<VersionCase> cases = {
        {"same version within 0.01", 2.505f, 7, false},
        {"code version moved on", 2.52f, 7, true},
        {"package version code differs", 2.5f, 6, true},
        {"first start", -1000.0f, -1000, true},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame game;
        PackageAll(game, Essentials());
        Base::NewResourceDatas current;
        // This name exists in the current list and not in the packaged one. Whether it can still
        // be found after Init tells which of the two lists is in use.
        testsupport::AddRecord(current, Resource{"Only/Downloaded.bin", "d", {}, 0, {}}, 1);
        game.SetCurrentList(current);
        auto& settings = engine::StoredSettings::Instance();
        // Clears what setting up the game may have stored, so that the first-start case really
        // begins without either value.
        settings.DeleteAll();
        if (c.storedVersion > -100) settings.SetFloat("CLIENT_CODE_VERSION", c.storedVersion);
        if (c.storedCode > -100) settings.SetInt("NATIVE_VERSION_CODE", c.storedCode);
        game.Install();
        LogCapture logs;
        Manager().Init();
        bool logged = false;
        // Take without a type gives every message with its type, which is needed here because the
        // verdict is a plain log line and not an error.
        for (const auto& [type, text] : logs.Take()) {
            if (type == kLog && text == std::string("newVersion : ") + (c.isNew ? "True" : "False")) logged = true;
        }
        EXPECT_TRUE(logged);
        // A new client drops the current list, so the name has no key any more; an unchanged
        // client keeps it.
        EXPECT_EQ(Manager().GetResourceKey("Only/Downloaded.bin").empty(), c.isNew);
        if (c.isNew) {
            // Exact equality holds for the float because it is stored and read back without
            // arithmetic. Both values are brought up to date, so the next start no longer counts
            // as new.
            EXPECT_EQ(settings.GetFloat("CLIENT_CODE_VERSION", 0), ResourceManager::CodeVersion);
            EXPECT_EQ(settings.GetInt("NATIVE_VERSION_CODE", 0), 7);
        }
    }
}

// ---- Lists ----

TEST(ResourceManagerLists, CorruptOrEmptyCurrentListIsReplacedByThePackagedOne) {
    // The length 12 covers the eleven visible characters and the closing zero byte. The empty
    // string is the harder case: zero bytes are a valid protobuf message without records, so a
    // parse that succeeds does not yet prove a usable list.
    for (const std::string& bytes : {std::string("\xff\xff\xff garbage", 12), std::string()}) {
        TestGame game;
        PackageAll(game, Essentials());
        // The list is written before Install, so the data folder has to be made here first.
        std::filesystem::create_directories(game.dataPath());
        testsupport::WriteFile(game.dataPath() + "NewResourceList.ab", bytes);
        game.Install();
        LogCapture logs;
        EXPECT_TRUE(Manager().Init());
        EXPECT_FALSE(Manager().GetResourceKey("UI/Install/Button.controller").empty());
        // The replacement reaches the disk too, so the next start does not meet the bad bytes
        // again.
        EXPECT_EQ(testsupport::ReadFile(game.dataPath() + "NewResourceList.ab"),
                  game.package.at("NewResourceList.ab").data);
    }
}

// The boot reads the packaged list before Init: Init keeps that list while the packaged bytes are
// the same, and a package with another list is read anew.
TEST(ResourceManagerLists, ThePackagedListIsParsedAgainOnlyWhenItsBytesChange) {
    TestGame game;
    PackageAll(game, Essentials());
    game.Install();
    ASSERT_TRUE(Manager().ReadStreamingResourceList());
    // The address serves as the proof: a second parse with equal content would pass a comparison
    // of contents, but it would not be the same object.
    const Base::NewResourceDatas* first = Manager().StreamingResourceList();
    ASSERT_TRUE(Manager().Init());
    EXPECT_EQ(Manager().StreamingResourceList(), first);

    auto more = Essentials();
    more.push_back({"UI/Extra.txt", "extra", {}, 0, {}});
    PackageAll(game, more);
    game.Install();
    ASSERT_TRUE(Manager().Init());
    ASSERT_NE(Manager().StreamingResourceList(), nullptr);
    // Compares the size and not the address, because a new list may be placed where the old one
    // was.
    EXPECT_EQ(Manager().StreamingResourceList()->resources_size(), static_cast<int>(more.size()));

    // Without a packaged list there is none, not the one read before.
    game.package.erase("NewResourceList.ab");
    game.Install();
    LogCapture logs;
    // A failed read also drops the list held so far. Otherwise lookups would go on answering from
    // a package that no longer has one.
    EXPECT_FALSE(Manager().ReadStreamingResourceList());
    EXPECT_EQ(Manager().StreamingResourceList(), nullptr);
}

// A first start copies the packaged list to the data folder: the two are one parse. A current list
// of other bytes (an updated client) is parsed on its own and the packaged one is left as it was.
TEST(ResourceManagerLists, ACurrentListEqualToThePackagedOneSharesItsParse) {
    TestGame game;
    PackageAll(game, Essentials());
    game.Install();
    ASSERT_TRUE(Manager().Init());
    ASSERT_NE(Manager().ResourceList(), nullptr);
    // The same address for both means that changing one list in place would change the other, so
    // an update has to bring in a list of its own, as below.
    EXPECT_EQ(Manager().ResourceList(), Manager().StreamingResourceList());

    Base::NewResourceDatas updated;
    for (const Resource& r : Essentials()) testsupport::AddRecord(updated, r, Crc(r));
    testsupport::AddRecord(updated, Resource{"UI/Extra.txt", "extra", {}, 0, {}}, 7);
    // Saving changes the file alone; the manager goes on using the old list until LoadResourceList
    // reads the file again.
    ASSERT_TRUE(ResourceManager::SaveCurrentList(game.dataPath(), updated));
    Manager().LoadResourceList();
    ASSERT_NE(Manager().ResourceList(), Manager().StreamingResourceList());
    EXPECT_EQ(Manager().ResourceList()->resources_size(), static_cast<int>(Essentials().size()) + 1);
    // The packaged list keeps its size while the current one has grown by one record, so the two
    // no longer share an object.
    EXPECT_EQ(Manager().StreamingResourceList()->resources_size(), static_cast<int>(Essentials().size()));
    EXPECT_FALSE(Manager().GetResourceKey("UI/Extra.txt").empty());
}

// Init goes on after the first list fails and reports both lists and then the verdict. The lookups
// afterwards must cope without any list: null for a record and an empty string for a key.
TEST(ResourceManagerLists, NoListAnywhere) {
    TestGame game;
    game.Install();
    LogCapture logs;
    EXPECT_FALSE(Manager().Init());
    const auto errors = logs.Take(LogCapture::kError);
    EXPECT_TRUE(Contains(errors, "StreamingResourceList load fail!!!"));
    EXPECT_TRUE(Contains(errors, "ResourceList load fail!!!"));
    EXPECT_TRUE(Contains(errors, "ResouceManager Init fail!"));
    EXPECT_EQ(Manager().GetResourceData(Key("UI.scene")), nullptr);
    EXPECT_TRUE(Manager().GetResourceKey("anything").empty());
}

TEST(ResourceManagerLists, ReverseDependenciesAreRebuiltOnEveryLoad) {
    TestGame game;
    // Both "a" and "d" name "b", so the reverse map has to give two dependents for "b", while
    // nothing names "a".
    std::vector<Resource> all = {
        {"a", "a", {"b", "c"}, 0, {}},
        {"d", "d", {"b"}, 0, {}},
        {"b", "b", {}, 0, {}},
        {"c", "c", {}, 0, {}},
    };
    PackageAll(game, all);
    game.Install();
    Manager().Init();
    auto dependents = Manager().GetDependents(Key("b"));
    // Compared as sets, because the order of a protobuf map is not fixed and either key may come
    // first.
    EXPECT_EQ(std::set<std::string_view>(dependents.begin(), dependents.end()),
              (std::set<std::string_view>{Key("a"), Key("d")}));
    EXPECT_TRUE(Manager().GetDependents(Key("a")).empty());
    EXPECT_FALSE(Manager().HasDependents(Key("a")));

    // The update flow replaces the list and loads it again.
    Base::NewResourceDatas next;
    testsupport::AddRecord(next, Resource{"c", "c", {"b"}, 0, {}}, 0);
    testsupport::AddRecord(next, Resource{"b", "b", {}, 0, {}}, 0);
    ASSERT_TRUE(ResourceManager::SaveCurrentList(game.dataPath(), next));
    Manager().LoadResourceList();
    // The first list gave "a" and "d" here. Finding just "c" shows that the map was emptied before
    // it was filled again and not added to.
    EXPECT_EQ(Manager().GetDependents(Key("b")), std::vector<std::string_view>{Key("c")});
    EXPECT_TRUE(Manager().GetDependents(Key("c")).empty());
}

// More dependency keys than records (most of them name nothing in the list), so the map outgrows
// the size it starts with: every key's dependents, in the list's order, as a plain walk finds them.
TEST(ResourceManagerLists, ReverseDependenciesOfAListWithManyDependencyKeys) {
    TestGame game;
    std::vector<Resource> all;
    for (int i = 0; i < 300; ++i) {
        Resource r{"r" + std::to_string(i), "x", {}, 0, {}};
        // Spreads the dependency names over d0 to d899. For i = 1 they are d7, d138, d269, d400
        // and d531, and most of them are shared by a few resources at most.
        for (int k = 0; k < 5; ++k) r.deps.push_back("d" + std::to_string((i * 7 + k * 131) % 900));
        // Adds names that do have records, linked like a binary tree: r2 and r3 both depend on r1.
        // The highest name reached is r149, from 299 / 2, so r150 to r299 have no dependents.
        if (i > 0) r.deps.push_back("r" + std::to_string(i / 2));
        all.push_back(r);
    }
    PackageAll(game, all);
    game.Install();
    Manager().Init();
    const Base::NewResourceDatas* list = Manager().ResourceList();
    ASSERT_NE(list, nullptr);
    std::map<std::string, std::vector<std::string_view>> expected;
    // Walks the very list object the manager holds, so keys come in the same order and the vectors
    // can be compared exactly. The stored views point into that list, which must therefore stay
    // loaded until the comparisons are done.
    for (const auto& [key, data] : list->resources()) {
        for (const std::string& dependency : data.depends()) expected[dependency].push_back(key);
    }
    // Guards the purpose of the test: with 300 records, the map must take in more than twice as
    // many keys. A change to the formula above that lost this would fail here.
    ASSERT_GT(expected.size(), 600u);
    for (const auto& [dependency, dependents] : expected) {
        EXPECT_TRUE(Manager().HasDependents(dependency));
        EXPECT_EQ(Manager().GetDependents(dependency), dependents) << dependency;
    }
    EXPECT_FALSE(Manager().HasDependents(Key("r299")));
    EXPECT_TRUE(Manager().GetDependents(Key("nothing")).empty());
}

// ---- Packaged and raw files ----

TEST(ResourceManagerPackaged, ExpansionFileComesFirstAndPathsMapNames) {
    TestGame game;
    game.PackageFile("both.txt", "from the package");
    game.ExpansionFile("both.txt", "from the expansion file");
    game.PackageFile("only.txt", "package only");
    // The file is packaged under its mapped path alone. It cannot be found under the usual name,
    // so the path table has to be consulted.
    game.PackageFile("mapped/Lua.bin", "mapped lua");
    Base::ResourcePaths paths;
    (*paths.mutable_savepaths())[Key("Install/Unpackage/Lua.bin")] = "mapped/Lua.bin";
    std::string pathBytes;
    ASSERT_TRUE(paths.SerializeToString(&pathBytes));
    // The table links a resource key to a path in the package and must be packaged before Install,
    // like the list.
    game.PackageFile("paths.ab", pathBytes);
    Base::NewResourceDatas list;
    testsupport::AddRecord(list, Resource{"Install/Unpackage/Lua.bin", "mapped lua", {}, Base::Unpackage, {}},
                           FileHelper::GetCrc(std::string("mapped lua")));
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
    game.Install();
    Manager().Init();

    auto both = ResourceManager::GetStreamingFile("both.txt");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(ReadAll(*both), "from the expansion file");
    auto only = ResourceManager::GetStreamingFile("only.txt");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(ReadAll(*only), "package only");
    {
        // Holds the messages of the failed lookup back; their text is not compared.
        LogCapture logs;
        EXPECT_EQ(ResourceManager::GetStreamingFile("none.txt"), nullptr);
    }

    const std::string luaKey = Key("Install/Unpackage/Lua.bin");
    // With a key that the table knows, the given name plays no part. The next line asks by the
    // usual name without a key and finds nothing.
    EXPECT_TRUE(ResourceManager::HasStreamingFile("ignored", luaKey));
    EXPECT_FALSE(ResourceManager::HasStreamingFile(FileName("Install/Unpackage/Lua.bin")));
    bool streaming = false;
    EXPECT_EQ(Manager().GetUnpackageResPath("Install/Unpackage/Lua.bin", streaming), "mapped/Lua.bin");
    EXPECT_TRUE(streaming);
    // Packaged and matching its record: nothing to download.
    EXPECT_TRUE(Manager().GetOptionalNeedDownladList(luaKey).empty());

    // Copies replace the target as a whole and make its folder.
    const std::string target = game.dataPath() + "copies/deep/only.txt";
    // The folders "copies/deep" do not exist yet; the copy has to create them.
    EXPECT_TRUE(ResourceManager::CopyStreamingFile("only.txt", target));
    EXPECT_EQ(testsupport::ReadFile(target), "package only");
}

TEST(ResourceManagerPackaged, UnpackageResPath) {
    TestGame game;
    const Resource lua{"Install/Unpackage/Lua.bin", "lua", {}, Base::Unpackage, {}};
    const Resource window{"UI/Install/LaunchWindow.tpl", "w", {}, 0, {}};
    PackageAll(game, {lua, window});
    game.Install();
    Manager().Init();

    bool streaming = true;
    EXPECT_EQ(Manager().GetUnpackageResPath(lua.name, streaming), FileName(lua.name));
    EXPECT_TRUE(streaming);

    // Downloaded after Init and found without another one: each call looks at the disk, and a
    // downloaded copy goes before the packaged file.
    game.Download(lua);
    EXPECT_EQ(Manager().GetUnpackageResPath(lua.name, streaming), game.dataPath() + FileName(lua.name));
    EXPECT_FALSE(streaming);

    LogCapture logs;
    EXPECT_EQ(Manager().GetUnpackageResPath(window.name, streaming), "");
    EXPECT_EQ(Manager().GetUnpackageResPath("Not/In/The/List.bin", streaming), "");
    EXPECT_FALSE(streaming);
    // Both refused names give an empty path, but just the listed one is an error. An unlisted name
    // stays silent, which the exact comparison proves.
    EXPECT_EQ(logs.Take(LogCapture::kError), std::vector<std::string>{window.name + " is not Unpackage resource!! 1"});
}

TEST(ResourceManagerPackaged, RootTextAndDecodeKey) {
    // The second round packages an info.dat without content, which must count as having no key.
    for (const std::string& key : {std::string("secret key"), std::string()}) {
        TestGame game;
        game.root = "Res/Packed/";
        game.writeRootText = true;
        PackageAll(game, Essentials());
        game.PackageFile("info.dat", key);
        game.Install();
        // Checked before Init, so the paths are already set during Install. The two forms differ
        // in the leading slash.
        EXPECT_EQ(ResourceManager::StreamingRootPath, "/Res/Packed/");
        EXPECT_EQ(ResourceManager::StreamingPath, "Res/Packed/");
        EXPECT_EQ(ResourceManager::DataPath, game.dataPath());
        EXPECT_EQ(Manager().HasDecodeKey(), !key.empty());
        EXPECT_TRUE(Manager().Init());
    }
    // A root that climbs out of its folder is refused for the default one.
    TestGame game;
    game.root = "../Outside/";
    game.writeRootText = true;
    LogCapture logs;
    game.Install();
    // The default root stands in for the refused one, and the single error below is the trace of
    // that decision.
    EXPECT_EQ(ResourceManager::StreamingPath, "GameResources/");
    EXPECT_EQ(logs.Take(LogCapture::kError).size(), 1u);
}

// ---- Optional downloads ----

struct OptionalCase {
    const char* what;
    // A downloaded copy settles the question by itself: if it is stale, the download is needed
    // even when the package holds a current one.
    bool downloaded;
    bool downloadedMatches;
    bool packaged;
    bool packagedMatches;
    bool needed;
};

TEST(ResourceManagerOptional, WhenAResourceNeedsADownload) {
    const std::vector<OptionalCase> cases = {
        {"downloaded and current", true, true, false, false, false},
        {"downloaded copy stale", true, false, true, true, true},
        {"packaged copy current", false, false, true, true, false},
        {"packaged copy stale", false, false, true, false, true},
        {"nowhere", false, false, false, false, true},
    };
    for (const OptionalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame game;
        const Resource r{"Songs/Optional/Song.bin", "song bytes", {}, Base::Optional, ".bin"};
        Base::NewResourceDatas packagedList;
        if (c.packaged) {
            // The packaged bytes are the same in both cases and just the recorded CRC is off by
            // one. The packaged copy is therefore judged by comparing the two lists' records, not
            // by reading the file.
            testsupport::AddRecord(packagedList, r, c.packagedMatches ? Crc(r) : Crc(r) + 1);
            game.PackageFile(FileName(r.name, r.suffix), r.bytes);
        }
        game.PackageFile("NewResourceList.ab", testsupport::Serialize(packagedList));
        Base::NewResourceDatas current;
        testsupport::AddRecord(current, r, Crc(r));
        game.SetCurrentList(current);
        if (c.downloaded) {
            Resource copy = r;
            // Changes the file but not the record, so the CRC of the downloaded copy no longer
            // matches the current list.
            if (!c.downloadedMatches) copy.bytes += "!";
            game.Download(copy);
        }
        game.Install();
        Manager().Init();
        // Set after Init and before the call, which puts these addresses in front of the file
        // names.
        ResourceManager::ResourceUrl = "http://cdn/Android/";
        ResourceManager::ResourceUrl2 = "http://cdn2/Android/";
        const auto files = Manager().GetOptionalNeedDownladList(Key(r.name));
        // Stops the case on a wrong count, because files[0] is read below.
        ASSERT_EQ(files.size(), c.needed ? 1u : 0u);
        if (c.needed) {
            // The address is built from base, key and suffix, and both servers get the same file
            // name. The save path uses the same suffix below the data folder.
            EXPECT_EQ(files[0].url, "http://cdn/Android/" + Key(r.name) + ".bin");
            EXPECT_EQ(files[0].url2, "http://cdn2/Android/" + Key(r.name) + ".bin");
            EXPECT_EQ(files[0].savePath, game.dataPath() + FileName(r.name, ".bin"));
            EXPECT_EQ(files[0].crc, Crc(r));
            EXPECT_FALSE(files[0].uncompress);
            EXPECT_TRUE(files[0].bigFileUrl.empty());
        }
    }
}

TEST(ResourceManagerOptional, DependenciesPerBranchCombinedFilesAndCycles) {
    TestGame game;
    // a -> (b, c), b -> d, c -> d, d -> a (a cycle back to the start).
    std::vector<Resource> all = {
        {"a", "a", {"b", "c"}, 0, {}},
        {"b", "b", {"d"}, 0, {}},
        {"c", "c", {"d"}, 0, {}},
        {"d", "d", {"a"}, 0, {}},
    };
    Base::NewResourceDatas current;
    // No file is placed for any of the four, so each one visited needs a download and the result
    // shows the walk itself.
    for (const Resource& r : all) testsupport::AddRecord(current, r, Crc(r));
    (*current.mutable_resources())[Key("d")].set_rootname("combined.bin");
    (*current.mutable_resources())[Key("d")].set_startpos(10);
    (*current.mutable_resources())[Key("d")].set_endpos(20);
    (*current.mutable_resources())[Key("d")].set_bigfile(true);
    game.SetCurrentList(current);
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(Base::NewResourceDatas()));
    game.Install();
    Manager().Init();
    ResourceManager::ResourceUrl = "u/";
    ResourceManager::ResourceUrl2 = "v/";

    for (const int downloadType : {0, 1}) {
        SCOPED_TRACE(downloadType);
        // With type 0 the combined file is ignored even though the record names it; type 1 passes
        // its address and byte range on.
        Base::DownloadSettings::downloadType = downloadType;
        LogCapture logs;
        const auto files = Manager().GetOptionalNeedDownladList(Key("a"));
        std::vector<std::string> urls;
        for (const auto& f : files) urls.push_back(f.url);
        // Traced from "a": first b, then d, whose dependency "a" is already on this branch and is
        // cut; then c, and d again with the same cut. Visited names count per branch and not for
        // the whole walk, so "d" is listed twice.
        EXPECT_EQ(urls, (std::vector<std::string>{"u/" + Key("a") + ".ab", "u/" + Key("b") + ".ab",
                                                  "u/" + Key("d") + ".ab", "u/" + Key("c") + ".ab",
                                                  "u/" + Key("d") + ".ab"}));
        EXPECT_EQ(logs.Take(LogCapture::kError).size(), 2u);  // the cycle, cut once per branch
        ASSERT_EQ(files.size(), 5u);
        // Index 2 is the first "d", the one record with a combined file. Entry 0 has none in its
        // record, so its address stays empty for both types.
        EXPECT_EQ(files[2].bigFileUrl, downloadType ? "u/combined.bin" : "");
        EXPECT_EQ(files[2].bigFileUrl2, downloadType ? "v/combined.bin" : "");
        EXPECT_EQ(files[2].startpos, downloadType ? 10 : 0);
        EXPECT_EQ(files[2].endpos, downloadType ? 20 : 0);
        EXPECT_EQ(files[2].bigfile, downloadType != 0);
        EXPECT_TRUE(files[0].bigFileUrl.empty());
    }
    // A static setting: left at 1, it would change the download lists of tests that run later.
    Base::DownloadSettings::downloadType = 0;
    EXPECT_TRUE(Manager().GetOptionalNeedDownladList(Key("not listed")).empty());
}

TEST(ResourceManagerOptional, OptionalLevelBits) {
    TestGame game;
    auto& settings = engine::StoredSettings::Instance();
    // Level n sets bit n - 1, with the shift taken modulo 32. Level 28 gives bit 27, level 0 wraps
    // round to bit 31, and level 33 comes back to bit 0.
    const std::vector<std::pair<int, uint32_t>> cases = {{1, 1u}, {2, 2u}, {28, 1u << 27}, {0, 1u << 31}, {33, 1u}};
    for (const auto& [level, bit] : cases) {
        // Levels add to what is stored, so each case has to begin from zero to show its own bit.
        settings.SetInt("RESOURCE_OPTIONAL_STATE", 0);
        ResourceManager::SetOptionalResourveLevel(level);
        // Bit 31 makes the stored int negative; the cast lets it be compared with 1u << 31.
        EXPECT_EQ(static_cast<uint32_t>(settings.GetInt("RESOURCE_OPTIONAL_STATE", 0)), bit) << level;
    }
    settings.SetInt("RESOURCE_OPTIONAL_STATE", 4);
    ResourceManager::SetOptionalResourveLevel(1);
    // Stored 4 combined with bit 0 gives 5, so choosing a level keeps the earlier ones.
    EXPECT_EQ(settings.GetInt("RESOURCE_OPTIONAL_STATE", 0), 5);
}

// ---- Bundles ----

// A bundle resource named `name` holding one text asset of that name.
Resource BundleResource(const std::string& name, const std::string& text, std::vector<std::string> deps = {}) {
    return Resource{name, testsupport::Bundle(name, {{name, text}}), std::move(deps), 0, {}};
}

// Assets lie in a bundle under "Assets/GameResources/" and their name. A null bundle and a bundle
// without the asset give different texts, so a failed comparison tells which step went wrong.
std::string TextOf(const ResourceManager::BundlePtr& bundle, const std::string& name) {
    if (!bundle) return "<no bundle>";
    auto asset = bundle->LoadAsset<engine::TextAsset>("Assets/GameResources/" + name);
    return asset ? asset->text() : "<no asset>";
}

// Lists every resource as current (and packaged) without placing any file.
void ListAll(TestGame& game, const std::vector<Resource>& resources) {
    Base::NewResourceDatas list;
    for (const Resource& r : resources) testsupport::AddRecord(list, r, Crc(r));
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
}

TEST(ResourceManagerBundles, DependenciesLoadFirstAndAFailedOneDoesNotStopTheLoad) {
    TestGame game;
    const Resource a = BundleResource("UI/A.txt", "a", {"Shared/B.txt", "Shared/C.txt"});
    const Resource b = BundleResource("Shared/B.txt", "b");
    const Resource c = BundleResource("Shared/C.txt", "c");  // listed, but no file anywhere
    // The reverse of the resource above: its file is downloaded but it gets no record, so it must
    // not load.
    const Resource stray = BundleResource("Not/Listed.txt", "x");
    ListAll(game, {a, b, c});
    game.Download(a);
    game.Download(b);
    game.Download(stray);
    game.Install();
    Manager().Init();

    LogCapture logs;
    const auto bundle = Manager().LoadAssetBundle(Key(a.name));
    EXPECT_EQ(TextOf(bundle, a.name), "a");
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key(b.name)), nullptr);
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key(c.name)), nullptr);
    // The two are A and B. C failed and is not counted, and A is usable all the same.
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 2u);
    const auto errors = logs.Take(LogCapture::kError);
    EXPECT_TRUE(Contains(errors, "Load AssetBundle : " + Key(c.name) + " fail!"));
    EXPECT_TRUE(Contains(errors, "Resource path : Assets/GameResources/Shared/C.txt"));

    // The same pointer comes back, so a second request does not open the file again.
    EXPECT_EQ(Manager().LoadAssetBundle(Key(a.name)), bundle);  // loaded once
    EXPECT_EQ(Manager().LoadAssetBundle(Key(stray.name)), nullptr);
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 2u);
}

struct SourceCase {
    const char* what;
    bool expansion;  // the bundle sits in the expansion file as well
    bool stored;
    // Empty means that the files are packaged as they are and no info.dat is written.
    std::string decodeKey;
    bool repairWithDownload;  // repair mode with a different downloaded copy
};

TEST(ResourceManagerBundles, PackagedBundlesFromEverySource) {
    const std::vector<SourceCase> cases = {
        {"package, compressed entry", false, false, "", false},
        {"package, stored entry", false, true, "", false},
        {"expansion file before package", true, true, "", false},
        {"enciphered with info.dat", false, false, "k3y-bytes", false},
        {"enciphered in the expansion file", true, false, "k3y-bytes", false},
        {"repair mode ignores the download", false, false, "", true},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame game;
        const Resource packaged = BundleResource("UI/Packed.txt", "packaged");
        // Same name, different text: the text read at the end tells which of the two files was
        // opened.
        const Resource obb = BundleResource("UI/Packed.txt", "from the expansion file");
        // The list carries the CRC of the package's copy. The expansion copy has other bytes and
        // still has to load without an error, so loading does not hold a packaged bundle against
        // its record.
        ListAll(game, {packaged});
        // Takes the bytes by value, so the resource keeps its plain text while the copy is changed
        // in place. RC4 uses the same operation both ways, so the manager gets the plain bytes
        // back with the same key.
        auto encipher = [&](std::string bytes) {
            if (!c.decodeKey.empty()) {
                Rc4::rc4_encrypt(reinterpret_cast<const uint8_t*>(c.decodeKey.data()),
                                 reinterpret_cast<uint8_t*>(bytes.data()), c.decodeKey.size(), bytes.size());
            }
            return bytes;
        };
        game.PackageFile(FileName(packaged.name), encipher(packaged.bytes), c.stored);
        if (c.expansion) game.ExpansionFile(FileName(obb.name), encipher(obb.bytes), c.stored);
        if (!c.decodeKey.empty()) game.PackageFile("info.dat", c.decodeKey);
        if (c.repairWithDownload) {
            game.Download(BundleResource("UI/Packed.txt", "downloaded"));
            // Without repair mode the downloaded copy would be preferred; its different text would
            // then fail the comparison below.
            engine::StoredSettings::Instance().SetInt("FIX_GAME_CLIENT", 1);
        }
        game.Install();
        Manager().Init();
        LogCapture logs;
        const auto bundle = Manager().LoadAssetBundle(Key(packaged.name));
        EXPECT_EQ(TextOf(bundle, packaged.name), c.expansion ? "from the expansion file" : "packaged");
        EXPECT_TRUE(logs.Take(LogCapture::kError).empty());
    }
}

TEST(ResourceManagerBundles, CorruptBundlesFailWithTheirMessagesAndStayOnDisk) {
    TestGame game;
    const Resource good = BundleResource("UI/Good.txt", "good");
    Resource bad = good;
    bad.name = "UI/Bad.txt";
    // Begins with the signature of a zip entry, but no archive follows, so a look at the first
    // bytes is not enough to reject it.
    bad.bytes = "PK\x03\x04 this is no bundle";
    Resource wrongKey = BundleResource("UI/WrongKey.txt", "w");
    // The record of the damaged bundle is made from its damaged bytes, so the CRC agrees and the
    // load has to fail on the content.
    ListAll(game, {good, bad, wrongKey});
    game.Download(bad);
    std::string enciphered = wrongKey.bytes;
    const std::string otherKey = "other";
    Rc4::rc4_encrypt(reinterpret_cast<const uint8_t*>(otherKey.data()), reinterpret_cast<uint8_t*>(enciphered.data()),
                     otherKey.size(), enciphered.size());
    // Enciphered with one key while info.dat holds another: deciphering yields bytes that are no
    // bundle.
    game.PackageFile(FileName(wrongKey.name), enciphered);
    game.PackageFile("info.dat", "the real key");
    game.Install();
    Manager().Init();

    LogCapture logs;
    EXPECT_EQ(Manager().LoadAssetBundle(Key(bad.name)), nullptr);
    const std::string badPath = game.dataPath() + FileName(bad.name);
    std::vector<std::string> errors = logs.Take(LogCapture::kError);
    EXPECT_TRUE(Contains(errors, "The file : " + badPath + " error!!"));
    EXPECT_TRUE(Contains(errors, "Load AssetBundle : " + Key(bad.name) + " fail!"));
    EXPECT_TRUE(Contains(errors, "Resource path : Assets/GameResources/UI/Bad.txt"));
    // A failed load leaves the downloaded file as it was.
    EXPECT_EQ(testsupport::ReadFile(badPath), bad.bytes);

    EXPECT_EQ(Manager().LoadAssetBundle(Key(wrongKey.name)), nullptr);
    bool notExist = false;
    for (const auto& [type, text] : logs.Take()) {
        // A packaged bundle that cannot be opened is reported by a plain log line with its bare
        // name, unlike the downloaded one above, which gives an error with the full path.
        if (type == kLog && text == "The file : " + FileName(wrongKey.name) + " not exist!!") notExist = true;
    }
    EXPECT_TRUE(notExist);
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);
}

// Runs one unload pass for each state: asset in use, asset released, dependent gone. The manager
// refers to assets weakly, so the pointer held by the test is what keeps the first bundle in
// place.
TEST(ResourceManagerBundles, ReferencesKeepBundlesAndDependenciesGoOnePassLater) {
    TestGame game;
    const Resource a = BundleResource("UI/A.txt", "a", {"Shared/B.txt"});
    const Resource b = BundleResource("Shared/B.txt", "b");
    ListAll(game, {a, b});
    game.Download(a);
    game.Download(b);
    game.Install();
    Manager().Init();

    auto asset = Base::ResourceLoader::Load<engine::TextAsset>(a.name);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(Manager().IsResourceReference(Key(a.name)));
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 2u);  // a is used, b is a's dependency

    asset.reset();
    // While this pass judges B, A still counts as its dependent, although A leaves in the same
    // pass. B therefore needs the second pass.
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key(a.name)), nullptr);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key(b.name)), nullptr);  // its dependent went in the same pass
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 0u);
}

TEST(ResourceManagerBundles, WeakReferencesAssetsThenInstances) {
    TestGame game;
    // The key belongs to no listed resource, and no Init has run: references are kept by key
    // alone.
    const std::string key = Key("Refs/Owner.txt");
    auto text = engine::TextAsset::Create("t", {});
    auto material = engine::Material::Create("Gray");
    auto instance = engine::SceneObject::Create("Instance");
    Manager().AddResourcesReference(key, {text, material, text});
    Manager().AddInstanceReference(key, instance);
    EXPECT_EQ(Manager().GetReferenceResources(key).size(), 2u);  // the same asset is recorded once
    EXPECT_EQ(Manager().GetReferenceResources<engine::Material>(key).size(), 1u);
    EXPECT_EQ(Manager().GetReferenceResource(key, typeid(engine::TextAsset)), text);
    EXPECT_EQ(Manager().GetReferenceResource(key, typeid(engine::Object)), nullptr);  // exact type only

    // The two ways an asset can end: destroyed while a pointer still holds it, or released by its
    // last pointer. A check for expired weak pointers alone would miss the first.
    engine::Object::DestroyImmediate(text);  // destroyed: gone though still held
    material.reset();                        // released: gone
    EXPECT_TRUE(Manager().GetReferenceResources(key).empty());
    EXPECT_TRUE(Manager().IsResourceReference(key));  // the instance lives
    // The temporary is gone at the end of this statement, so its entry must not count once the
    // instance is destroyed as well.
    Manager().AddResourceReference(key, engine::TextAsset::Create("later", {}));  // dies at once
    engine::Object::DestroyImmediate(instance);
    EXPECT_FALSE(Manager().IsResourceReference(key));
    EXPECT_FALSE(Manager().IsResourceReference(Key("never referenced")));
}

TEST(ResourceManagerBundles, NothingIsUnloadedWhileAnAsyncLoadRuns) {
    TestGame game;
    const Resource a = BundleResource("UI/A.txt", "a");
    const Resource unused = BundleResource("UI/Unused.txt", "u");
    ListAll(game, {a, unused});
    game.Download(a);
    game.Download(unused);
    game.Install();
    Manager().Init();
    // Nobody keeps an asset of this bundle, so an unload pass would normally remove it. That it
    // stays below is due to the running load.
    ASSERT_NE(Manager().LoadAssetBundle(Key(unused.name)), nullptr);

    // Declared outside the callback so that the asset outlives the load. It is what keeps A's
    // bundle through the last pass.
    Base::ResourceLoader::ObjectPtr delivered;
    bool called = false;
    Base::ResourceLoader::LoadAsync(a.name, "TextAsset", [&](Base::ResourceLoader::ObjectPtr obj) {
        called = true;
        delivered = std::move(obj);
    });
    ASSERT_TRUE(Base::ResourceLoader::IsAsyncLoading());
    ResourceManager::UnloadUnusedAssets();
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key(unused.name)), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return called; }));
    EXPECT_FALSE(Base::ResourceLoader::IsAsyncLoading());
    // The same call as before, now with the flag down, removes the unused bundle.
    ResourceManager::UnloadUnusedAssets();
    EXPECT_EQ(Manager().GetLoadedAssetBundle(Key(unused.name)), nullptr);
    EXPECT_NE(Manager().GetLoadedAssetBundle(Key(a.name)), nullptr);  // its asset lives
}

// Sets done once the inner routine has run to its end. The flag is held by reference, so the
// caller's variable has to outlive the routine.
engine::Routine Awaiting(engine::Routine inner, bool& done) {
    co_await inner;
    done = true;
}

TEST(ResourceManagerBundles, AsyncLoadsReportProgressByShares) {
    TestGame game;
    const Resource a = BundleResource("UI/A.txt", "a", {"Shared/B.txt", "Shared/C.txt"});
    const Resource b = BundleResource("Shared/B.txt", "b");
    const Resource c = BundleResource("Shared/C.txt", "c");
    ListAll(game, {a, b, c});
    for (const Resource& r : {a, b, c}) game.Download(r);
    game.Install();
    Manager().Init();

    // Each dependency is its own share; a frame passes between the shares.
    auto loader = std::make_shared<Base::AssertBundleAsyncLoader>();
    bool done = false;
    // Starts with the progress before the load, so that the comparison below also covers the first
    // value.
    std::vector<float> seen{loader->progress};
    Base::ResourceRoutines::Start(Awaiting(Manager().LoadAssetBundleAsync2(Key(a.name), loader, 1.0f, {}), done));
    ASSERT_TRUE(FramesUntil([&] {
        // Records changes alone, since many frames may pass without one. The frame between two
        // shares is what lets each step be seen from here.
        if (seen.back() != loader->progress) seen.push_back(loader->progress);
        return done;
    }));
    // Two dependencies and the bundle itself make three equal shares of 1.0: after B it stands at
    // 1/3, after C at 2/3, and the bundle completes it.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3, 1.0f}));
    EXPECT_EQ(TextOf(loader->assetBundle, a.name), "a");
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 3u);

    // Loaded already: handed over at once, progress untouched.
    auto again = std::make_shared<Base::AssertBundleAsyncLoader>();
    again->progress = 0.25f;
    done = false;
    Base::ResourceRoutines::Start(Awaiting(Manager().LoadAssetBundleAsync2(Key(a.name), again, 0.5f, {}), done));
    // True without a single frame in between, so a loaded bundle does not suspend the caller.
    EXPECT_TRUE(done);
    EXPECT_EQ(again->assetBundle, loader->assetBundle);
    // The offered share of 0.5 is not added, so a caller that sums up shares has to count a loaded
    // bundle itself.
    EXPECT_EQ(again->progress, 0.25f);

    // A part of a larger load: its share starts where the caller stands.
    Manager().ClearLoadedAssetBundles();
    auto part = std::make_shared<Base::AssertBundleAsyncLoader>();
    part->progress = 0.5f;
    done = false;
    Base::ResourceRoutines::Start(Awaiting(Manager().LoadAssetBundleAsync2(Key(b.name), part, 0.5f, {}), done));
    ASSERT_TRUE(FramesUntil([&] { return done; }));
    // B has no dependencies and uses the whole share: 0.5 at the start plus 0.5 gives 1.0.
    EXPECT_EQ(part->progress, 1.0f);
    EXPECT_NE(part->assetBundle, nullptr);

    // Dependencies at once, the bundle itself at once: progress 1 at the end.
    Manager().ClearLoadedAssetBundles();
    auto quick = std::make_shared<Base::AssertBundleAsyncLoader>();
    done = false;
    // This variant takes no share; just the final progress is checked, not the steps on the way.
    Base::ResourceRoutines::Start(Awaiting(Manager().LoadAssetBundleAsync(Key(a.name), quick), done));
    ASSERT_TRUE(FramesUntil([&] { return done; }));
    EXPECT_EQ(quick->progress, 1.0f);
    EXPECT_EQ(TextOf(quick->assetBundle, a.name), "a");
    EXPECT_EQ(Manager().LoadedAssetBundleCount(), 3u);
}

TEST(ResourceManagerBundles, AsyncLoadOfAMissingBundleEndsWithItsMessages) {
    TestGame game;
    const Resource a = BundleResource("UI/A.txt", "a");
    // Listed but without a file anywhere, so the load gets past the lookup and fails at opening.
    ListAll(game, {a});
    game.Install();
    Manager().Init();
    LogCapture logs;
    auto loader = std::make_shared<Base::AssertBundleAsyncLoader>();
    bool done = false;
    Base::ResourceRoutines::Start(Awaiting(Manager().LoadAssetBundleAsync2(Key(a.name), loader, 1.0f, {}), done));
    ASSERT_TRUE(FramesUntil([&] { return done; }));
    EXPECT_EQ(loader->assetBundle, nullptr);
    // A failed load still completes its progress, so a progress bar reaches its end; success has
    // to be read from the bundle pointer.
    EXPECT_EQ(loader->progress, 1.0f);
    const auto errors = logs.Take(LogCapture::kError);
    // The ending "fail! 2" sets this message apart from the one of the load that returns at once,
    // which ends in "fail!".
    EXPECT_TRUE(Contains(errors, "Load AssetBundle : " + Key(a.name) + " fail! 2"));
    EXPECT_TRUE(Contains(errors, "Resource path : Assets/GameResources/UI/A.txt"));
}

TEST(ResourceManagerBundles, GrayMaterialsLoadOnceAndAgainWhenDestroyed) {
    TestGame game;
    // For a material the second text of the pair becomes its shader name, which is how the test
    // tells the two materials apart.
    const Resource ui{"UI/Install/UI-Default_Gray.mat",
                      testsupport::Bundle("gray-ui", {{"UI/Install/UI-Default_Gray.mat", "UI/Gray"}}), {}, 0, {}};
    const Resource sprite{"UI/Install/Sprites-Default_Gray.mat",
                          testsupport::Bundle("gray-sprite", {{"UI/Install/Sprites-Default_Gray.mat", "Sprites/Gray"}}),
                          {},
                          0,
                          {}};
    PackageAll(game, {ui, sprite});
    game.Install();
    Manager().Init();

    const auto uiGray = ResourceManager::UIMaterialGray();
    ASSERT_NE(uiGray, nullptr);
    EXPECT_EQ(uiGray->shaderName(), "UI/Gray");
    // The second call gives the same object, so the material is kept between calls.
    EXPECT_EQ(ResourceManager::UIMaterialGray(), uiGray);
    EXPECT_EQ(ResourceManager::TextMaterialGray(), uiGray);  // the same asset of the same bundle
    ASSERT_NE(ResourceManager::SpriteMaterialGray(), nullptr);
    EXPECT_EQ(ResourceManager::SpriteMaterialGray()->shaderName(), "Sprites/Gray");

    // The pointer kept from the first load is still non-null after this. A test for null alone
    // would go on handing out the destroyed material, so the state of the object has to be checked
    // too.
    engine::Object::DestroyImmediate(uiGray);
    const auto reloaded = ResourceManager::UIMaterialGray();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->IsDestroyed());
    EXPECT_EQ(reloaded->shaderName(), "UI/Gray");
}

}  // namespace
