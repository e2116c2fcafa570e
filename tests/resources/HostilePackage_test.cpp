// Packages that lie about their files: entries that declare more than their kind may hold, that
// inflate past what they declare or end before it, and a directory that marks a size as 64-bit
// without the record for it. Each is refused with its reason, once, and nothing is copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ResourceTestGame.h"
#include "resources/ResourceLoader.h"
#include "support/HostileZip.h"
#include "support/LogCapture.h"

namespace {

using Base::ResourceManager;
using testsupport::LogCapture;
using testsupport::Resource;
using testsupport::TestGame;
namespace fs = std::filesystem;

constexpr const char* kListEntry = "assets/GameResources/NewResourceList.ab";

ResourceManager& Manager() { return ResourceManager::Instance(); }

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The essential resources, packaged with their list.
void PackageEssentials(TestGame& game) {
    Base::NewResourceDatas list;
    for (const std::string& name : ResourceManager::EssentialResourceNames()) {
        Resource r{name, "file of " + name, {}, name.find("Unpackage") != std::string::npos ? Base::Unpackage : 0, {}};
        testsupport::AddRecord(list, r, FileHelper::GetCrc(r.bytes));
        game.PackageFile(testsupport::FileName(r.name), r.bytes);
    }
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
}

// Replaces the installed package's entry with `size` zeros that declare `declared` bytes.
void PlantZeros(TestGame& game, const std::string& entry, uint64_t size, uint32_t declared) {
    const fs::path package = game.dir() / "game.zpk";
    const fs::path zeros = game.dir() / "zeros.zip";
    testsupport::WriteZeros(zeros, "zeros", size);
    testsupport::CopyReplacing(package, game.dir() / "hostile.zpk", {{entry, zeros}});
    fs::rename(game.dir() / "hostile.zpk", package);
    if (declared != size) testsupport::ForgeDeclaredSize(package, entry, declared);
    StreamingAssetLoad::Release();
    Manager().LoadPackageSettings();
}

struct ListCase {
    const char* what;
    uint64_t holds;
    uint32_t declares;
    std::string reason;
    bool foundByReading;
};

TEST(HostilePackage, AListThatLiesIsRefusedWithItsReasonOnceAndNothingIsCopied) {
    const std::vector<ListCase> cases = {
        {"declares more than a list may hold", 64 * 1024, 300u << 20,
         "it declares 314572800 bytes, more than the 268435456 allowed for it", false},
        {"inflates past what it declares", 1u << 20, 2549, "it inflates past its declared 2549 bytes", true},
        {"ends before what it declares", 1024, 4096, "it ends after 1024 of its declared 4096 bytes", true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame game;
        PackageEssentials(game);
        game.Install();
        PlantZeros(game, kListEntry, c.holds, c.declares);

        LogCapture log;
        EXPECT_FALSE(Manager().Init());
        EXPECT_EQ(Manager().InitFailure(),
                  "no resource list could be read: the packaged GameResources/NewResourceList.ab is refused, " + c.reason);
        const auto first = log.Take(LogCapture::kError);
        EXPECT_TRUE(AnyContains(first, "file: assets/GameResources/NewResourceList.ab refused: " + c.reason))
            << ::testing::PrintToString(first);
        EXPECT_FALSE(fs::exists(game.dataPath() + "NewResourceList.ab"));
        EXPECT_TRUE(!fs::exists(game.dataPath()) || fs::is_empty(game.dataPath()));

        // The boot tries again: what reading found is remembered, the entry is not read again (a
        // declared size costs no reading and is checked against each reader's limit).
        EXPECT_FALSE(Manager().Init());
        const auto second = log.Take(LogCapture::kError);
        const std::string again = c.foundByReading ? "was refused: " : "refused: ";
        EXPECT_TRUE(AnyContains(second, "file: assets/GameResources/NewResourceList.ab " + again + c.reason));
        if (c.foundByReading) EXPECT_FALSE(AnyContains(second, "NewResourceList.ab refused: "));
    }
}

TEST(HostilePackage, EachKindOfFileHasItsOwnLimit) {
    struct Case {
        const char* name;  // the resource
        uint32_t declares;
        const char* reason;
    };
    // Every entry holds 1 KiB; only the declared size differs.
    const std::vector<Case> cases = {
        {"Install/Unpackage/Lua.bin", 300u << 20, "it declares 314572800 bytes, more than the 268435456 allowed for it"},
        {"Install/Unpackage/Data.bin", 300u << 20, "it declares 314572800 bytes, more than the 268435456 allowed for it"},
        // Another raw file may be larger: this one is refused only when its data runs out.
        {"Install/Unpackage/Sound.bin", 300u << 20, "it ends after 1024 of its declared 314572800 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGame game;
        PackageEssentials(game);
        Base::NewResourceDatas list;
        ASSERT_TRUE(list.ParseFromString(game.package.at("NewResourceList.ab").data));
        testsupport::AddRecord(list, Resource{c.name, "x", {}, Base::Unpackage, {}}, 0);
        game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
        game.PackageFile(testsupport::FileName(c.name), "x");
        game.Install();
        PlantZeros(game, "assets/GameResources/" + testsupport::FileName(c.name), 1024, c.declares);
        ASSERT_TRUE(Manager().Init()) << Manager().InitFailure();

        LogCapture log;
        EXPECT_FALSE(Base::ResourceLoader::LoadUnpackageResBuffer(c.name));
        EXPECT_TRUE(AnyContains(log.Take(LogCapture::kError), c.reason));
    }
}

TEST(HostilePackage, ASizeMarkedAs64BitWithoutItsRecordIsNamed) {
    TestGame game;
    PackageEssentials(game);
    game.Install();
    testsupport::ForgeDeclaredSize(game.dir() / "game.zpk", kListEntry, 0xFFFFFFFFu);
    StreamingAssetLoad::Release();

    LogCapture log;
    Manager().LoadPackageSettings();
    EXPECT_FALSE(Manager().Init());
    const auto errors = log.Take(LogCapture::kError);
    EXPECT_TRUE(AnyContains(errors, "its directory is damaged: entry '" + std::string(kListEntry) +
                                        "' gives its size as 4294967295, the mark of a 64-bit value, without the "
                                        "64-bit record that must then hold it"))
        << ::testing::PrintToString(errors);
    EXPECT_FALSE(AnyContains(errors, "No such file"));
    EXPECT_EQ(Manager().InitFailure(), "no resource list could be read");
}

// A downloaded bundle whose index holds more than it declares: thirty loads say so once, and the
// file is read again once it has been replaced.
TEST(HostilePackage, ADamagedBundleIsNamedOnceUntilItIsReplaced) {
    TestGame game;
    PackageEssentials(game);
    const Resource broken{"UI/Broken.tpl", testsupport::Bundle("broken", {{"UI/note.txt", "hello"}}), {}, 0, {}};
    Base::NewResourceDatas list;
    ASSERT_TRUE(list.ParseFromString(game.package.at("NewResourceList.ab").data));
    testsupport::AddRecord(list, broken, 0);
    game.Install();
    game.SetCurrentList(list);
    game.Download(broken);
    const fs::path file = game.dataPath() + testsupport::FileName(broken.name);
    testsupport::ForgeDeclaredSize(file, std::string(engine::AssetBundle::kIndexEntry), 10);
    ASSERT_TRUE(Manager().Init()) << Manager().InitFailure();

    // The bundle reader reports through the engine's console.
    LogCapture console(testsupport::LogSource::Console);
    const std::string key = testsupport::Key(broken.name);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Manager().LoadAssetBundle(key), nullptr);
    const std::vector<std::string> errors = console.Take(LogCapture::kError);
    int named = 0;
    for (const std::string& e : errors) named += e.find("holds more than its declared 10 bytes") != std::string::npos;
    EXPECT_EQ(named, 1) << ::testing::PrintToString(errors);
    EXPECT_FALSE(AnyContains(errors, "No error"));

    fs::remove(file);
    game.Download(broken);
    EXPECT_NE(Manager().LoadAssetBundle(key), nullptr);
}

}  // namespace
