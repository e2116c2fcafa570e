/*
 * Checks how zip archives are opened, searched and read, and how a package built on one publishes
 * its identity and assets. The tests write small archives into a temporary directory, with the
 * engine's own writer or directly with libzip, and read them back through an open archive, an open
 * package or a path that joins archive and entry. Opening a package sets state shared by the whole
 * process, the current package and the application's identity and path, so the fixture closes it
 * after each test. Damaged archives are made by changing bytes of a finished one, and their faults
 * are checked by exact message.
 */
#include <zip.h>

#include "BundleTestSupport.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/ZipArchive.h"
#include "support/HostileZip.h"
#include "support/TempDir.h"

using namespace engine;
using namespace enginetest;

namespace {

class PackageTest : public BundleTest {
protected:
    // googletest runs this even when an ASSERT has ended the test early, so a package left open
    // does not reach the next test through Package::Current(). The base class is torn down last,
    // after what this fixture added.
    void TearDown() override {
        Package::Close();
        Application::SetPackagePath("");
        BundleTest::TearDown();
    }
    // The name doubles as the text of the bundle's only asset: Bundle("ui") holds a root.txt that
    // reads "ui", so a test can tell which bundle it was given by reading that asset.
    std::vector<uint8_t> Bundle(const std::string& bundleName) {
        AssetBundleBuilder b(bundleName);
        EXPECT_TRUE(b.AddTextAsset("Assets/GameResources/root.txt", bundleName));
        return b.Build();
    }
    // EXPECT is used because googletest's ASSERT macros cannot stand in a function that returns a
    // value, so a failed write is reported here and the test carries on with an empty file.
    std::string WriteZip(const std::string& file, std::vector<ZipArchive::NewEntry> entries) {
        std::string error;
        const std::vector<uint8_t> bytes = ZipArchive::Write(std::move(entries), &error);
        EXPECT_FALSE(bytes.empty()) << error;
        testsupport::WriteFile(dir / file, std::string(bytes.begin(), bytes.end()));
        return (dir / file).string();
    }
    static ZipArchive::NewEntry Manifest(const std::string& json) { return {"manifest.json", Bytes(json)}; }
    testsupport::TempDir dir;
};

TEST_F(PackageTest, OpenSetsIdentityAndServesAssets) {
    // Four entries, of which two lie under assets/: the manifest and lib/native.so must not be
    // counted, hence the size of 2 below. Root.TXT is stored in mixed case so that the lower-case
    // lookup has something to fold.
    const std::string path = WriteZip("base.zpk", {Manifest(R"({"identifier": "a.b.c", "versionName": "2.1.0", "versionCode": 57})"),
                                                   {"assets/GameResources/Root.TXT", Bytes("/GameResources/")},
                                                   {"assets/GameResources/ui.ab", Bundle("ui")},
                                                   {"lib/native.so", Bytes("elf")}});
    auto package = Package::Open(path);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(Package::Current(), package);
    EXPECT_EQ(Application::identifier(), "a.b.c");
    EXPECT_EQ(Application::version(), "2.1.0");
    EXPECT_EQ(Application::versionCode(), 57);
    EXPECT_EQ(Application::packagePath(), package->path());
    EXPECT_TRUE(package->Exists("gameresources/root.txt"));  // names ignore case
    EXPECT_FALSE(package->Exists("native.so"));                // outside assets/
    EXPECT_EQ(package->Read("GameResources/Root.TXT"), Bytes("/GameResources/"));
    EXPECT_EQ(package->Read("GameResources/none"), std::nullopt);
    EXPECT_EQ(package->AssetNames().size(), 2u);

    // Bundles inside the package load through the "package!assets/name" path, at once or not.
    auto bundle = AssetBundle::LoadFromFile(package->EntryPath("GameResources/ui.ab"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("root.txt")->text(), "ui");
    EXPECT_EQ(AssetBundle::LoadFromFile(package->EntryPath("GameResources/UI.AB")), nullptr);  // the same file
    // A bundle that is still loaded is refused a second time, so the asynchronous load of the same
    // entry can succeed only after this unload.
    bundle->Unload(false);
    auto request = AssetBundle::LoadFromFileAsync(package->path() + "!assets/GameResources/ui.ab");
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_NE(request->assetBundle(), nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile(package->EntryPath("GameResources/missing.ab")), nullptr);
}

TEST_F(PackageTest, BadPackagesChangeNothing) {
    // An identifier set beforehand shows whether a failed Open() applied part of its manifest. The
    // last two cases test this hardest, since their identifier "x" is well formed and only the
    // version code is missing or negative.
    Application::SetIdentifier("before");
    testsupport::WriteFile(dir / "text.zpk", "not a zip");
    // The archives are all written while this array is built, before the loop opens the first one,
    // so each needs its own file name.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", (dir / "none.zpk").string()},
        {"not a zip", (dir / "text.zpk").string()},
        {"no manifest", WriteZip("a.zpk", {{"assets/x", Bytes("x")}})},
        {"manifest not JSON", WriteZip("b.zpk", {Manifest("{")})},
        {"no version code", WriteZip("c.zpk", {Manifest(R"({"identifier": "x", "versionName": "1"})")})},
        {"negative version code", WriteZip("d.zpk", {Manifest(R"({"identifier": "x", "versionName": "1", "versionCode": -3})")})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Package::Open(c.path), nullptr) << c.what;
        EXPECT_EQ(Application::identifier(), "before") << c.what;
    }
    EXPECT_EQ(Package::Current(), nullptr);
}

// An archive whose directory lies is refused with what is wrong in it, never "No error" or
// "No such file".
TEST_F(PackageTest, ArchivesThatLieSayWhatIsWrong) {
    const ZipArchive::NewEntry manifest = Manifest(R"({"identifier": "x", "versionName": "1", "versionCode": 1})");
    struct Case {
        const char* what;
        uint32_t declares;
        std::string openError;  // empty: opens, and reading the entry fails with readError
        std::string readError;
    };
    // The entry really holds 100 bytes in each case, so 10 is too few and 200 too many. 0xFFFFFFFF
    // is 4294967295, which the zip format reserves in its 32-bit size field to say that the size
    // is in a ZIP64 record. Without that record the directory makes no sense, so this fault shows
    // at opening and not at reading.
    const std::vector<Case> cases = {
        {"holds more than it declares", 10, "", "entry 'assets/a' holds more than its declared 10 bytes"},
        {"holds less than it declares", 200, "", "entry 'assets/a' ends after 100 of its declared 200 bytes"},
        {"a size marked as 64-bit without its record", 0xFFFFFFFFu,
         "its directory is damaged: entry 'assets/a' gives its size as 4294967295, the mark of a 64-bit value, "
         "without the 64-bit record that must then hold it",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteZip("lies.zpk", {manifest, {"assets/a", std::vector<uint8_t>(100, 'a')}});
        // The size is forged in the finished file, so this comes after WriteZip() and before the
        // first open. Each round rewrites the same file: the second case reads a path that the
        // first has already read, and its message must speak of 200 bytes, not 10.
        testsupport::ForgeDeclaredSize(path, "assets/a", c.declares);
        std::string error;
        auto archive = ZipArchive::OpenFile(path, &error);
        if (!c.openError.empty()) {
            EXPECT_EQ(archive, nullptr);
            EXPECT_EQ(error, "cannot open archive '" + path + "': " + c.openError);
            EXPECT_EQ(Package::Open(path), nullptr);
            continue;
        }
        ASSERT_NE(archive, nullptr) << error;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(archive->Read(*archive->Find("assets/a"), bytes, &error));
        EXPECT_EQ(error, c.readError);
        // A failed read must leave nothing behind, neither the first 10 bytes nor the 100 that
        // came before the data ran out.
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(ZipArchive::ReadPath(path + "!assets/a", 0, 1 << 20, bytes, &error));
        EXPECT_EQ(error, c.readError);
    }
}

TEST_F(PackageTest, ExpansionFilePathsReachTheirEntries) {
    std::filesystem::create_directories(dir / "Android/obb/a.b.c");
    // There is no manifest and no assets/ prefix, because an expansion file is read as a plain
    // archive without Package. The entry name follows a slash as if the archive were a folder, so
    // the loader has to find where the archive's own path ends.
    const std::string obb = WriteZip("Android/obb/a.b.c/main.57.a.b.c.obb", {{"GameResources/hud.ab", Bundle("hud")}});
    auto bundle = AssetBundle::LoadFromFile(obb + "/GameResources/hud.ab");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleName(), "hud");
    EXPECT_EQ(AssetBundle::LoadFromFile(obb + "!GameResources/hud.ab"), nullptr);  // the same entry, loaded
    EXPECT_EQ(AssetBundle::LoadFromFile(obb + "/GameResources/../GameResources/hud.ab"), nullptr);
}

TEST_F(PackageTest, UnsafeEntryNamesAreNeverServed) {
    // Written with the zip library directly: our own writer refuses such names.
    const std::string path = (dir / "evil.zpk").string();
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    // One buffer is the content of all five entries. libzip neither copies nor frees it, because
    // the last argument of zip_source_buffer() is 0, and it reads the data when zip_close() writes
    // the archive, so the string has to live until then.
    const std::string manifest = R"({"identifier": "x", "versionName": "1", "versionCode": 1})";
    const char* names[] = {"manifest.json", "assets/../escape.txt", "/abs.txt", "assets\\win.txt", "assets/ok.txt"};
    for (const char* name : names) {
        zip_source_t* src = zip_source_buffer(z, manifest.data(), manifest.size(), 0);
        ASSERT_GE(zip_file_add(z, name, src, 0), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
    // The bad names do not make the whole package fail: it opens, and they are left out of what it
    // serves.
    auto package = Package::Open(path);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->AssetNames(), (std::vector<std::string>{"ok.txt"}));
    EXPECT_FALSE(package->Exists("../escape.txt"));
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(ZipArchive::ReadPath(path + "!assets/../escape.txt", 0, 1 << 20, out, &error));
    EXPECT_FALSE(ZipArchive::ReadPath(path + "!/abs.txt", 0, 1 << 20, out, &error));
    EXPECT_TRUE(ZipArchive::ReadPath(path + "!assets/ok.txt", 0, 1 << 20, out, &error)) << error;
}

}  // namespace

namespace {

TEST_F(PackageTest, ArchivesStayOpenBetweenReadsUntilTheirFileIsReplaced) {
    const std::string path = WriteZip("kept.zpk", {{"assets/a.txt", Bytes("first")}});
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(ZipArchive::ReadPath(path + "!assets/a.txt", 0, 1 << 20, out, &error)) << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), "first");

    // A new package put in place the way an install does it (written beside, renamed over).
    const std::string next = WriteZip("next.zpk", {{"assets/a.txt", Bytes("second, longer")}});
    // On POSIX systems an archive opened earlier still sees the old file after this rename, so the
    // next read gives "second, longer" only if the replacement is noticed. The entry grows from 5
    // to 14 bytes, and out must be replaced, not appended to.
    std::filesystem::rename(next, path);
    ASSERT_TRUE(ZipArchive::ReadPath(path + "!assets/a.txt", 0, 1 << 20, out, &error)) << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), "second, longer");

    // With the file gone, an archive kept open from the last read must not go on answering for it.
    std::filesystem::remove(path);
    EXPECT_FALSE(ZipArchive::ReadPath(path + "!assets/a.txt", 0, 1 << 20, out, &error));
}

}  // namespace

namespace {

// An archive written by libzip with each entry stored or deflated as asked.
std::string WriteLibzipArchive(const std::filesystem::path& path, const std::vector<std::pair<std::string, bool>>& stored,
                               const std::vector<std::string>& contents) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    for (size_t i = 0; i < stored.size(); ++i) {
        // Entry i takes its name and method from stored[i] and its data from contents[i], so
        // contents must be at least as long. libzip keeps only a pointer to the data, which holds
        // because the caller's strings outlive the zip_close() below.
        zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        const zip_int64_t index = zip_file_add(archive, stored[i].first.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored[i].second ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return path.string();
}

}  // namespace

// Stored, deflated and empty entries read back byte for byte from a file and from memory; a local
// header that disagrees with the directory, and stored data that no longer matches its CRC, are
// refused by name.
TEST_F(PackageTest, EntriesReadBackExactlyAndDamageIsNamed) {
    const std::string big(100000, 'x');
    std::string noise(5000, '\0');
    // 7919 leaves 138 when divided by 251, so the bytes run 0, 138, 25, 163, 50 and so on,
    // repeating after 251. They include zero and values above 127, which would expose a read that
    // treats the data as text.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
    const std::vector<std::pair<std::string, bool>> names = {{"s/stored.bin", true}, {"d/deflated.txt", false},
                                                             {"e/empty", false}, {"s/noise", true}};
    const std::vector<std::string> contents = {noise, big, "", noise};
    const std::string path = WriteLibzipArchive(dir / "mixed.zip", names, contents);
    const std::string bytes = testsupport::ReadFile(path);
    std::string error;
    auto fromFile = ZipArchive::OpenFile(path, &error);
    ASSERT_NE(fromFile, nullptr) << error;
    auto fromMemory = ZipArchive::OpenMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
    ASSERT_NE(fromMemory, nullptr) << error;
    for (const ZipArchive* archive : {fromFile.get(), fromMemory.get()}) {
        for (size_t i = 0; i < names.size(); ++i) {
            std::vector<uint8_t> out;
            ASSERT_TRUE(archive->Read(*archive->Find(names[i].first), out, &error)) << error;
            EXPECT_EQ(std::string(out.begin(), out.end()), contents[i]) << names[i].first;
        }
    }

    struct Damage {
        const char* what;
        std::string entry;
        size_t at;  // the byte flipped
        std::string fault;
    };
    const size_t localName = bytes.find("s/stored.bin");  // the local header's copy comes first
    // In a local header the name is followed by the extra field and then the data. With no extra
    // field the data starts 12 bytes after the name does, which the check below confirms by
    // comparing 16 bytes.
    const size_t storedData = localName + std::string("s/stored.bin").size();
    ASSERT_EQ(bytes.compare(storedData, 16, noise, 0, 16), 0) << "no extra field before the stored data";
    // Both offsets lie in the first entry's local part, so the directory stays intact: the archive
    // still opens, Find() still succeeds, and the damage shows only on reading.
    const std::vector<Damage> cases = {
        {"local name", "s/stored.bin", localName, "is damaged: its local header does not match the directory"},
        {"stored data", "s/stored.bin", storedData + 100, "is damaged: CRC error"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        // One bit is flipped: the name's first byte goes from 's' (0x73) to 'S' (0x53), and data
        // byte 100 from 246 to 214.
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x20);
        auto archive = ZipArchive::OpenMemory(std::vector<uint8_t>(damaged.begin(), damaged.end()), &error);
        ASSERT_NE(archive, nullptr) << error;
        std::vector<uint8_t> out;
        EXPECT_FALSE(archive->Read(*archive->Find(c.entry), out, &error));
        EXPECT_EQ(error, "entry '" + c.entry + "' " + c.fault);
        EXPECT_TRUE(out.empty());
    }
}

// Thousands of entries, some pairs differing only in case: each is found by its exact name, a
// folded name finds the first of its pair in the archive, and names that are not there find nothing.
TEST_F(PackageTest, EveryEntryOfALargeArchiveIsFoundByItsNameAndItsFoldedName) {
    std::vector<ZipArchive::NewEntry> entries;
    for (int i = 0; i < 4000; ++i) {
        const std::string name = "assets/dir" + std::to_string(i % 37) + "/File_" + std::to_string(i) + ".ab";
        entries.push_back({name, Bytes(std::to_string(i))});
        // Ten values of i, from 0 to 3600, get a twin, making 4010 entries. For i = 400 the
        // directory number is 400 % 37 = 30, giving assets/dir30/File_400.ab and
        // assets/DIR30/file_400.AB, which fold to the same name.
        if (i % 400 == 0) entries.push_back({"assets/DIR" + std::to_string(i % 37) + "/file_" + std::to_string(i) + ".AB", Bytes("upper")});
    }
    std::string error;
    const std::vector<uint8_t> bytes = ZipArchive::Write(entries, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    auto archive = ZipArchive::OpenMemory(bytes, &error);
    ASSERT_NE(archive, nullptr) << error;
    ASSERT_EQ(archive->entries().size(), entries.size());
    for (const ZipArchive::NewEntry& e : entries) {
        const ZipArchive::Entry* found = archive->Find(e.name);
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->name, e.name);
        std::vector<uint8_t> out;
        ASSERT_TRUE(archive->Read(*found, out, &error)) << error;
        EXPECT_EQ(out, e.bytes) << e.name;
    }
    for (const ZipArchive::Entry& e : archive->entries()) {
        const ZipArchive::Entry* first = archive->FindLower(e.lower);
        ASSERT_NE(first, nullptr) << e.name;
        // Both halves of a pair share one folded name, so both lookups must land on the half with
        // the smaller index; for a name without a twin that is the entry itself.
        EXPECT_LE(first->index, e.index) << e.name;
        EXPECT_EQ(first->lower, e.lower);
    }
    // Written sorted by name, the upper-case "DIR" of a pair comes first.
    EXPECT_EQ(archive->Find("ASSETS/dir0/FILE_0.AB")->name, "assets/DIR0/file_0.AB");
    EXPECT_EQ(archive->Find("assets/dir0/File_4000.ab"), nullptr);
    // A name one character short must not match as a prefix.
    EXPECT_EQ(archive->FindLower("assets/dir0/file_0.a"), nullptr);
    EXPECT_EQ(archive->FindLower(""), nullptr);
}
