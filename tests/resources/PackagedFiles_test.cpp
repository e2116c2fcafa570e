// Packaged file sources: the package and expansion file as zip archives built here with the zip
// library, looked up by name the way the resource manager does.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/core/Application.h"
#include "resources/AssetZip.h"
#include "resources/GoogleObbPath.h"
#include "resources/ObbAssetLoad.h"
#include "resources/StreamingAssetLoad.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using testsupport::LogCapture;

// One archive member for BuildZip. A name ending in "/" becomes a folder entry and its data is
// ignored; the name must not be empty, because BuildZip looks at its last character.
struct Entry {
    std::string name;
    std::string data;
    bool stored = false;  // no compression
};

// Entry data outlives zip_close, which is when the library reads it.
void BuildZip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    int code = 0;
    // ZIP_TRUNCATE discards what an existing file held, so a test can build its own game.apk over
    // the one from SetUp. The ASSERT checks in this helper leave only the helper; the calling test
    // goes on.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const Entry& e : entries) {
        if (e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The final 0 tells the library not to free the buffer: the bytes stay owned by the entry,
        // which must neither change nor go away until zip_close has returned.
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        // Only a stored entry has its bytes in the archive as they are, which is what the data
        // offset lookups need. Deflated entries can be read through a stream alone.
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0),
                  0);
    }
    // The archive is written here; up to this call the additions are only pending.
    ASSERT_EQ(zip_close(archive), 0);
}

// Reads raw characters to the end of the stream, with whitespace and zero bytes kept.
std::string ReadAll(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

// 3010 bytes: a long run that deflates well, then a distinct tail, so a read that stops early or
// starts at the wrong offset does not compare equal.
const std::string kBundle = std::string(3000, 'b') + "bundle end";
const std::string kRoot = "Res\\Packed\\";

// The names mix case and separators on purpose. Of the six entries only four are files below
// "assets"; the folder entry and the manifest must not show up in lookups or listings.
std::vector<Entry> PackageEntries() {
    return {
        {"assets/", ""},
        {"assets/GameResources/Root.TXT", kRoot},
        {"assets/GameResources/0a/0A1B.ab", kBundle, true},
        {"assets/GameResources/packed.ab", kBundle},
        {"assets\\Win\\Path.txt", "backslashes"},
        {"AndroidManifest.xml", "<manifest/>"},
    };
}

// The package and expansion sources are reached through static calls and keep their open archive
// between tests, so the fixture releases both before and after each test.
class PackagedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        BuildZip(dir_ / "game.apk", PackageEntries());
        engine::Application::SetPackagePath((dir_ / "game.apk").string());
        // An archive that is already open would go on being served despite the new package path.
        // The release makes the next lookup open the one just built.
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        GoogleObbPath::SetExternalStorage("");
    }
    // Runs before the members are destroyed, so the sources let go of the archives while the
    // temporary folder still exists.
    void TearDown() override {
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        engine::Application::SetPackagePath("");
    }
    testsupport::TempDir dir_;
    // Constructed before SetUp runs, so messages logged during the setup also count in the checks
    // for an empty log.
    LogCapture log_;
};

TEST_F(PackagedFiles, PackageNamesAreFoundInLowerCase) {
    EXPECT_TRUE(StreamingAssetLoad::ExistsFile("gameresources/root.txt"));
    EXPECT_TRUE(StreamingAssetLoad::ExistsFile("GameResources/ROOT.txt"));
    // The entry is "assets\Win\Path.txt": the separators are turned before the "assets/" prefix is
    // taken off.
    EXPECT_TRUE(StreamingAssetLoad::ExistsFile("win/path.txt"));  // indexed with "/" separators
    EXPECT_FALSE(StreamingAssetLoad::ExistsFile("androidmanifest.xml"));
    EXPECT_FALSE(StreamingAssetLoad::ExistsFile(""));

    const auto root = StreamingAssetLoad::GetFile("gameresources/root.txt");
    ASSERT_TRUE(root);
    EXPECT_EQ(ReadAll(*root), kRoot);
    const auto packed = StreamingAssetLoad::GetFile("gameresources/packed.ab");
    ASSERT_TRUE(packed);
    EXPECT_EQ(ReadAll(*packed), kBundle);
    // Successful lookups log nothing. Taking the messages also empties the capture, so the next
    // check sees only the miss.
    EXPECT_TRUE(log_.Take().empty());

    EXPECT_FALSE(StreamingAssetLoad::GetFile("gameresources/missing.ab"));
    EXPECT_EQ(log_.Take(LogCapture::kError),
              std::vector<std::string>{"file: assets/gameresources/missing.ab not find!"});

    std::vector<std::string> names;
    StreamingAssetLoad::EachAllFile([&](const std::string& name) { names.push_back(name); });
    // Names come in archive order, folded and without "assets/"; the folder entry and the manifest
    // are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"gameresources/root.txt", "gameresources/0a/0a1b.ab",
                                                "gameresources/packed.ab", "win/path.txt"}));
}

// Names outside ASCII fold by their letters too, and of two entries that fold to one name the
// first in the archive is served and listed, once.
TEST_F(PackagedFiles, AnyNameFoldsAndTheFirstOfTwoFoldedNamesIsServed) {
    // Three entries fold to dup/a.txt and two to win/b.txt, differing in case, in separator or in
    // both.
    BuildZip(dir_ / "game.apk", {{"assets/Dup/A.txt", "first"},
                                 {"assets/\xc3\x84rger/\xc3\x9c.TXT", "umlauts"},
                                 {"assets/dup\\a.txt", "second"},
                                 {"assets/dup/a.txt", "third"},
                                 {"assets/Win\\B.txt", "win first"},
                                 {"assets/win/b.txt", "win second"}});
    StreamingAssetLoad::Release();
    for (const char* name : {"dup/a.txt", "DUP/A.TXT"}) {
        const auto in = StreamingAssetLoad::GetFile(name);
        ASSERT_TRUE(in) << name;
        EXPECT_EQ(ReadAll(*in), "first");
    }
    const auto win = StreamingAssetLoad::GetFile("win/b.txt");
    ASSERT_TRUE(win);
    EXPECT_EQ(ReadAll(*win), "win first");
    // Folding only the ASCII letters would leave the bytes C3 84 as they are; this lookup needs
    // them turned into C3 A4.
    const auto umlauts = StreamingAssetLoad::GetFile("\xc3\xa4rger/\xc3\xbc.txt");  // lower-case umlauts
    ASSERT_TRUE(umlauts);
    EXPECT_EQ(ReadAll(*umlauts), "umlauts");
    std::vector<std::string> names;
    StreamingAssetLoad::EachAllFile([&](const std::string& name) { names.push_back(name); });
    // Six entries give three names, each at the place of its first occurrence.
    EXPECT_EQ(names, (std::vector<std::string>{"dup/a.txt", "\xc3\xa4rger/\xc3\xbc.txt", "win/b.txt"}));
}

TEST_F(PackagedFiles, StoredEntriesGiveTheirDataOffsetInThePackage) {
    // The stale values show that the call sets both outputs, on failure too: there they become ""
    // and 0.
    std::string file = "stale";
    int64_t offset = -1;
    ASSERT_TRUE(StreamingAssetLoad::GetFile("GameResources/0a/0a1b.ab", file, offset));
    EXPECT_EQ(file, (dir_ / "game.apk").string());
    std::ifstream in(file, std::ios::binary);
    // The offset counts from the start of the package file and points at the entry's first data
    // byte, so a plain file read gets the bundle without the zip library.
    in.seekg(offset);
    std::string data(kBundle.size(), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    EXPECT_EQ(data, kBundle);

    for (const char* notStored : {"gameresources/packed.ab", "gameresources/missing.ab"}) {
        file = "stale";
        offset = -1;
        EXPECT_FALSE(StreamingAssetLoad::GetFile(notStored, file, offset)) << notStored;
        EXPECT_EQ(file, "");
        EXPECT_EQ(offset, 0);
    }
}

TEST_F(PackagedFiles, BrokenOrMissingArchivesFailQuietlyAfterOneInitError) {
    // Damaged: a zip whose end is cut off, and bytes that were never a zip.
    std::string whole = testsupport::ReadFile(dir_ / "game.apk");
    // A zip without a comment ends in a 22-byte record that locates its directory. Cutting 10
    // bytes breaks that record, so the archive cannot be opened although its entries are still
    // there.
    testsupport::WriteFile(dir_ / "cut.apk", whole.substr(0, whole.size() - 10));
    testsupport::WriteFile(dir_ / "noise.apk", std::string(4096, '\x5a'));
    for (const char* name : {"cut.apk", "noise.apk"}) {
        AssetZip zip;
        zip.Init((dir_ / name).string());
        const auto errors = log_.Take(LogCapture::kError);
        // Exactly one error per failed Init; the size is asserted because the next lines index the
        // first element.
        ASSERT_EQ(errors.size(), 1u) << name;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(errors[0].rfind("AssetZip.init error!", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(",StackTrace:"), std::string::npos) << errors[0];
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_FALSE(zip.ExistsFile("assets/gameresources/root.txt"));
        EXPECT_FALSE(zip.FindFileStream("assets/gameresources/root.txt"));
        // Queries on an archive that failed to open answer false or null, so callers need not
        // check IsOpen first.
        int64_t offset = 0;
        EXPECT_FALSE(zip.GetStoredDataOffset("assets/gameresources/0a/0a1b.ab", offset));
        // Drops whatever the queries above logged, so the last check of this test covers only the
        // expansion file lookups.
        log_.Take();
    }

    // No expansion file without external storage, and none at an empty storage folder.
    EXPECT_EQ(GoogleObbPath::GetMainObbPath(), "");
    EXPECT_FALSE(ObbAssetLoad::ExistsFile("GameResources/Root.TXT"));
    GoogleObbPath::SetExternalStorage((dir_ / "sdcard").string());
    // Makes the source look again, now below the storage folder just set. A missing expansion file
    // is an ordinary state and logs nothing.
    ObbAssetLoad::Release();
    EXPECT_FALSE(ObbAssetLoad::ExistsFile("GameResources/Root.TXT"));
    EXPECT_TRUE(log_.Take().empty());
}

TEST_F(PackagedFiles, ExpansionFileSitsBelowExternalStorage) {
    engine::Application::SetIdentifier("a.b.c");
    engine::Application::SetVersionCode(57);
    // The trailing "/" must not be doubled in the path. The file name is "main.", the version code
    // 57, the identifier and ".obb".
    GoogleObbPath::SetExternalStorage((dir_ / "sdcard/").string());
    EXPECT_EQ(GoogleObbPath::GetApkPackName(), "a.b.c");
    EXPECT_EQ(GoogleObbPath::GetApkVerCode(), 57);
    const std::string obb = GoogleObbPath::GetMainObbPath();
    EXPECT_EQ(obb, (dir_ / "sdcard").string() + "/Android/obb/a.b.c/main.57.a.b.c.obb");
    EXPECT_EQ(GoogleObbPath::GetAndroidVersion(), 0);

    std::filesystem::create_directories(std::filesystem::path(obb).parent_path());
    // Names in the expansion file carry no "assets/" prefix. The entry is stored so that the
    // offset lookup below can succeed.
    BuildZip(obb, {{"GameResources/Extra.AB", "extra", true}, {"GameResources/", ""}});
    ObbAssetLoad::Release();
    EXPECT_TRUE(ObbAssetLoad::ExistsFile("gameresources/extra.ab"));
    const auto extra = ObbAssetLoad::GetFile("GameResources/Extra.ab");
    ASSERT_TRUE(extra);
    EXPECT_EQ(ReadAll(*extra), "extra");
    std::string file;
    int64_t offset = 0;
    EXPECT_TRUE(ObbAssetLoad::GetFile("gameresources/extra.ab", file, offset));
    EXPECT_EQ(file, obb);
    std::vector<std::string> names;
    ObbAssetLoad::EachAllFile([&](const std::string& name) { names.push_back(name); });
    EXPECT_EQ(names, std::vector<std::string>{"gameresources/extra.ab"});
    // The identifier and version code are global and TearDown leaves them alone, so they are set
    // again here for the tests that follow.
    engine::Application::SetIdentifier("com.zorv.client");
    engine::Application::SetVersionCode(1);
}

TEST_F(PackagedFiles, ReleaseWhileOtherThreadsReadAndReopenTheNewPackage) {
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // A reader that got the archive before a release keeps reading it.
                if (!StreamingAssetLoad::ExistsFile("gameresources/root.txt")) misses.fetch_add(1);
                if (auto in = StreamingAssetLoad::GetFile("gameresources/root.txt")) {
                    if (ReadAll(*in) != kRoot) misses.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) StreamingAssetLoad::Release();
    stop.store(true);
    // All readers must be joined before the count is compared, and before the vector goes:
    // destroying a joinable thread ends the process.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(misses.load(), 0);

    // An open package stays what it is; the next use after a release opens whatever package is
    // installed then.
    StreamingAssetLoad::Init();
    BuildZip(dir_ / "new.apk", {{"assets/GameResources/New.ab", "new"}});
    engine::Application::SetPackagePath((dir_ / "new.apk").string());
    EXPECT_TRUE(StreamingAssetLoad::ExistsFile("gameresources/root.txt"));
    StreamingAssetLoad::Release();
    EXPECT_FALSE(StreamingAssetLoad::ExistsFile("gameresources/root.txt"));
    EXPECT_TRUE(StreamingAssetLoad::ExistsFile("gameresources/new.ab"));
}

}  // namespace
