// Resource list files: wire format (against hand-built bytes and the protobuf compiler's own
// decoder), the entry filter, the current list's safe replace, keys, bundle file names and the
// packaged root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/DeferredSync.h"
#include "platform/sys/ReplaceFile.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Base::NewResourceData;
using Base::NewResourceDatas;
using Base::ResourceManager;
using testsupport::LogCapture;

// Both keys have the valid form, 32 lower-case hex digits. kKeyA sorts before kKeyB, and the
// expected bytes of saved lists rely on that order.
const std::string kKeyA = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string kKeyB = "ffeeddccbbaa99887766554433221100";

// Wire building blocks: a varint, a tag and a length-delimited field.
std::string Varint(uint64_t v) {
    // Emits seven bits at a time, lowest first, with the top bit set on every byte but the last.
    // 300 gives AC 02: the low seven bits 2C with 80 added, then 300 >> 7 = 2. Zero still gives
    // one byte.
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>(v | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
    return out;
}
// The field number sits above three bits of wire type: field 1 of type 2 is 0A, while field 16 of
// type 2 is 130 and needs two bytes, 82 01.
std::string Tag(int field, int wireType) { return Varint(static_cast<uint64_t>(field) << 3 | wireType); }
// Wire type 2 serves strings and nested messages alike, so calls can be nested to build a map
// entry inside a list.
std::string Bytes(int field, const std::string& payload) { return Tag(field, 2) + Varint(payload.size()) + payload; }
std::string Number(int field, uint64_t value) { return Tag(field, 0) + Varint(value); }

Base::ResourceListPtr Load(const std::string& bytes) {
    std::istringstream in(bytes);
    return ResourceManager::LoadResourceDatas(in);
}

TEST(ResourceListWire, RecordFieldsAndListFraming) {
    // Every field set: ascending field numbers, one field 5 per dependency, varint crc.
    NewResourceData full;
    full.set_path("UI/Install/Lua.bin");
    full.set_type(static_cast<Base::ResourceType>(Base::Install | Base::Unpackage));
    full.set_crc(0xFFFFFFFFu);
    full.set_size(300);
    full.add_depends(kKeyA);
    full.add_depends(kKeyB);
    // A negative int32 is sign-extended to 64 bits on the wire, so -1 takes ten bytes, while the
    // unsigned crc of 0xFFFFFFFF above takes five.
    full.set_reference(-1);
    full.set_suffix(".bin");
    full.set_startpos(1024);
    full.set_endpos(2048);
    full.set_bigfile(true);
    full.set_rootname("big_0.ab");
    const std::string fullBytes = Bytes(1, "UI/Install/Lua.bin") + Number(2, 3) + Number(3, 0xFFFFFFFFu) +
                                  Number(4, 300) + Bytes(5, kKeyA) + Bytes(5, kKeyB) +
                                  Number(6, 0xFFFFFFFFFFFFFFFFull) + Bytes(7, ".bin") + Number(8, 1024) +
                                  Number(9, 2048) + Number(10, 1) + Bytes(11, "big_0.ab");
    EXPECT_EQ(full.SerializeAsString(), fullBytes);
    // Fields at their default value are not written, so an untouched record has no bytes at all.
    EXPECT_EQ(NewResourceData().SerializeAsString(), "");

    // Saved lists: entries by ascending key, key as field 1, value as field 2, and an all-default
    // record leaves the entry holding only its key.
    testsupport::TempDir dir;
    // kKeyB goes in first although kKeyA must come first in the file, so the test would notice
    // entries written in insertion order.
    NewResourceDatas list;
    (*list.mutable_resources())[kKeyB] = full;
    (*list.mutable_resources())[kKeyA];
    const std::string path = (dir / "list.ab").string();
    ASSERT_TRUE(ResourceManager::SaveResourceDatas(path, list));
    // Compares the whole file: the same list has to give the same bytes each time it is saved.
    EXPECT_EQ(testsupport::ReadFile(path),
              Bytes(1, Bytes(1, kKeyA)) + Bytes(1, Bytes(1, kKeyB) + Bytes(2, fullBytes)));

    const auto loaded = ResourceManager::LoadResourceDatas(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->resources().size(), 2u);
    EXPECT_EQ(loaded->resources().at(kKeyB).SerializeAsString(), fullBytes);
    // An entry that holds only its key loads as a record with every field at its default, and is
    // not dropped.
    EXPECT_EQ(loaded->resources().at(kKeyA).ByteSizeLong(), 0u);
}

TEST(ResourceListWire, ReaderSkipsUnknownFieldsAndLetsLaterScalarsWin) {
    // Fields 15 and 16 are not in the schema; the reader can step over them because the wire type
    // alone tells their length. Size and suffix appear twice, and the later values, 20 and ".dat",
    // must remain.
    const std::string record = Number(4, 10) + Number(15, 7) + Bytes(16, "future") + Number(4, 20) +
                               Bytes(7, ".bin") + Bytes(7, ".dat") + Bytes(5, kKeyB);
    // Value before key inside the entry, an unknown top-level field, an entry without a value,
    // and a repeated key whose later entry replaces the earlier one.
    const std::string bytes = Bytes(1, Bytes(2, record) + Bytes(1, kKeyA)) + Bytes(9, "ignored") +
                              Bytes(1, Bytes(1, kKeyB)) + Bytes(1, Bytes(1, kKeyB) + Bytes(2, Number(3, 99)));
    LogCapture log;
    const auto list = Load(bytes);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->resources().size(), 2u);
    const NewResourceData& a = list->resources().at(kKeyA);
    EXPECT_EQ(a.size(), 20);
    EXPECT_EQ(a.suffix(), ".dat");
    ASSERT_EQ(a.depends_size(), 1);
    EXPECT_EQ(a.depends(0), kKeyB);
    // The first entry for kKeyB had no value; the later one replaces it as a whole and brings the
    // crc.
    EXPECT_EQ(list->resources().at(kKeyB).crc(), 99u);
    EXPECT_TRUE(log.Take().empty());
}

TEST(ResourceListFiles, EmptyMissingAndDamagedFiles) {
    testsupport::TempDir dir;
    LogCapture log;

    // Zero bytes are a valid message without fields, so an empty file gives an empty list, whereas
    // a missing file gives null. Callers can tell the two apart.
    testsupport::WriteFile(dir / "empty.ab", "");
    const auto empty = ResourceManager::LoadResourceDatas((dir / "empty.ab").string());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->resources().empty());
    const auto emptyPaths = ResourceManager::LoadResourcePaths((dir / "empty.ab").string());
    ASSERT_TRUE(emptyPaths);
    EXPECT_TRUE(emptyPaths->savepaths().empty());

    EXPECT_FALSE(ResourceManager::LoadResourceDatas((dir / "missing.ab").string()));
    EXPECT_FALSE(ResourceManager::LoadResourcePaths((dir / "missing.ab").string()));
    EXPECT_TRUE(log.Take().empty()) << "a missing list is not an error";

    // Truncated length, a bad wire type, a length running past the end.
    for (const std::string& damaged : {Bytes(1, Bytes(1, kKeyA)).substr(0, 10), std::string("\x0f\x01", 2),
                                       std::string("\x0a\x7f\x0a", 3)}) {
        // The first sample announces a 34-byte entry but only 8 bytes follow. In the second, 0F
        // means field 1 with wire type 7, which does not exist. The third announces 127 bytes and
        // has one.
        testsupport::WriteFile(dir / "bad.ab", damaged);
        EXPECT_FALSE(ResourceManager::LoadResourceDatas((dir / "bad.ab").string()));
        EXPECT_FALSE(ResourceManager::LoadResourcePaths((dir / "bad.ab").string()));
        const auto exceptions = log.Take(LogCapture::kException);
        // One exception from each of the two loaders, in call order, so the first must name the
        // message type of the resource list.
        ASSERT_EQ(exceptions.size(), 2u);
        EXPECT_NE(exceptions[0].find("Base.NewResourceDatas"), std::string::npos) << exceptions[0];
    }
}

TEST(ResourceListFiles, EntriesThatCouldLeaveTheirFolderAreDroppedAtLoad) {
    NewResourceDatas list;
    auto& resources = *list.mutable_resources();
    resources[kKeyA].set_suffix(".bin");
    resources[kKeyA].add_depends(kKeyB);
    // Only the bad dependency is dropped; the entry that names it stays, with its valid one.
    resources[kKeyA].add_depends("../../../../etc/passwd");
    resources[kKeyB];
    for (const std::string& badKey : {std::string("0A1B2C3D4E5F60718293A4B5C6D7E8F9"), std::string("0a1b"),
                                      std::string("../0a1b2c3d4e5f60718293a4b5c6d7e8f"), std::string()}) {
        resources[badKey];
    }
    // The keys made from this digit are valid, 31 ones and a final 0 to 3, so only the suffix can
    // be the reason for dropping these entries.
    char last = '0';
    // The last suffix is built with an explicit length to keep its zero byte, at which a C string
    // function would cut the file name short.
    for (const std::string& badSuffix : std::vector<std::string>{"/../../x", "\\..\\x", "..", std::string(".a\0b", 4)}) {
        resources[std::string(31, '1') + last++].set_suffix(badSuffix);
    }
    std::string bytes;
    // The list is serialized directly, bad entries included, because the filter under test runs
    // when a list is loaded.
    ASSERT_TRUE(list.SerializeToString(&bytes));

    LogCapture log;
    const auto loaded = Load(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->resources().size(), 2u);
    ASSERT_TRUE(loaded->resources().count(kKeyA));
    ASSERT_EQ(loaded->resources().at(kKeyA).depends_size(), 1);
    EXPECT_EQ(loaded->resources().at(kKeyA).depends(0), kKeyB);
    // Four bad keys, four bad suffixes and one bad dependency, each reported once.
    EXPECT_EQ(log.Take(LogCapture::kError).size(), 9u);

}

// Package file names: a package built on Windows writes "\\" between folders, which means "/";
// whatever the separator, a name must stay below the packaged root.
TEST(ResourceListFiles, PackagePathsAreNormalisedAndConfinedAtLoad) {
    struct Case {
        std::string key;
        std::string path;
        const char* kept;  // the loaded path, or null: dropped with an error
    };
    // Separators are turned into "/" before the check, so "a\..\..\b.ab" is judged as
    // "a/../../b.ab": one step down, two up, and so outside the root. Drive letters are refused
    // even without a separator, as in "c:b.ab". The last row has a harmless path and fails on its
    // key.
    const std::vector<Case> cases = {
        {kKeyA, "Bundles/ui/window.ab", "Bundles/ui/window.ab"},
        {"00112233445566778899aabbccddee01", "Bundles\\ui\\window.ab", "Bundles/ui/window.ab"},
        {"00112233445566778899aabbccddee02", "Bundles/ui\\mixed.ab", "Bundles/ui/mixed.ab"},
        {"00112233445566778899aabbccddee03", "..\\outside.ab", nullptr},
        {"00112233445566778899aabbccddee04", "a\\..\\..\\b.ab", nullptr},
        {"00112233445566778899aabbccddee05", "\\etc\\passwd", nullptr},
        {"00112233445566778899aabbccddee06", "\\\\server\\share\\b.ab", nullptr},
        {"00112233445566778899aabbccddee07", "C:\\Users\\b.ab", nullptr},
        {"00112233445566778899aabbccddee08", "c:b.ab", nullptr},
        {kKeyB, "../outside.ab", nullptr},
        {"00112233445566778899aabbccddeef0", "/etc/passwd", nullptr},
        {"00112233445566778899aabbccddeef2", "a/../../b.ab", nullptr},
        {"Not-A-Key", "fine.ab", nullptr},
    };
    Base::ResourcePaths paths;
    for (const Case& c : cases) (*paths.mutable_savepaths())[c.key] = c.path;
    std::string bytes;
    ASSERT_TRUE(paths.SerializeToString(&bytes));

    LogCapture log;
    std::istringstream in(bytes);
    const auto loaded = ResourceManager::LoadResourcePaths(in);
    ASSERT_TRUE(loaded);
    size_t dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = loaded->savepaths().find(c.key);
        if (c.kept) {
            ASSERT_NE(found, loaded->savepaths().end());
            EXPECT_EQ(found->second, c.kept);
        } else {
            EXPECT_EQ(found, loaded->savepaths().end());
            ++dropped;
        }
    }
    // One error for each dropped entry, ten here; turning separators around in a kept path is not
    // reported.
    EXPECT_EQ(log.Take(LogCapture::kError).size(), dropped);
}

// The compiler's own decoder reads what we write, from the schema in the source tree.
TEST(ResourceListFiles, ProtobufCompilerDecodesASavedList) {
    // Three parents up from this source file is the root of the source tree, so the test needs the
    // tree to be where it was when compiled.
    const std::filesystem::path protoDir =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "src" / "resources";
    ASSERT_TRUE(std::filesystem::exists(protoDir / "ProtocolResources.proto")) << protoDir;

    NewResourceDatas list;
    NewResourceData& data = (*list.mutable_resources())[kKeyA];
    data.set_path("Install/Unpackage/Lua.bin");
    // Install is 1 and Optional_3 is 4 << 3 = 32, which gives the 33 in the expected text.
    data.set_type(static_cast<Base::ResourceType>(Base::Install | Base::Optional_3));
    // Larger than an int32 can hold, so the decoder prints this number only if the field is
    // unsigned.
    data.set_crc(3735928559u);
    data.add_depends(kKeyB);
    (*list.mutable_resources())[kKeyB];
    testsupport::TempDir dir;
    const std::string path = (dir / "list.ab").string();
    ASSERT_TRUE(ResourceManager::SaveResourceDatas(path, list));

    // The quotes keep folders with spaces in one piece. Error output is merged into the pipe, so a
    // failing protoc leaves its message in the text shown below.
    const std::string command = "protoc --decode=Base.NewResourceDatas -I '" + protoDir.string() +
                                "' ProtocolResources.proto < '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // Waits for the command and gives its exit status. The pipe has been read to its end by now,
    // so the command cannot be stuck on a full pipe.
    ASSERT_EQ(pclose(pipe), 0) << text;
    // Type 33 is no single name, so the decoder prints the number; it shows every map entry's
    // value, even one that is absent from the bytes.
    const std::string expected = "resources {\n  key: \"" + kKeyA +
                                 "\"\n  value {\n    path: \"Install/Unpackage/Lua.bin\"\n    type: 33\n"
                                 "    crc: 3735928559\n    depends: \"" +
                                 kKeyB + "\"\n  }\n}\nresources {\n  key: \"" + kKeyB + "\"\n  value {\n  }\n}\n";
    EXPECT_EQ(text, expected);
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // The order of a directory iterator is unspecified, hence the sort before names are compared.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ResourceListFiles, CurrentListIsReplacedWholeThroughATemporaryFile) {
    testsupport::TempDir dir;
    LogCapture log;
    NewResourceDatas first;
    (*first.mutable_resources())[kKeyA].set_size(1);
    // A bundle a download stored without a sync of its own is on disk before the list naming it.
    ASSERT_TRUE(sys::ReplaceFileAtomically((dir / "a.ab").string(), "bundle", sys::Durability::Deferred).ok());
    // Shows that a sync is really pending; without this the zero after the save would prove
    // nothing.
    ASSERT_GE(sys::DeferredFileSystemCount(), 1u);
    ASSERT_TRUE(ResourceManager::SaveCurrentList(dir.str(), first));
    EXPECT_EQ(sys::DeferredFileSystemCount(), 0u);
    // The bundle has served its purpose and would otherwise appear in the folder listings below.
    std::filesystem::remove(dir / "a.ab");
    NewResourceDatas second;
    (*second.mutable_resources())[kKeyB].set_size(2);
    (*second.mutable_resources())[kKeyA].set_size(3);
    // The folder is accepted with or without a trailing "/", and both forms must reach the same
    // file.
    ASSERT_TRUE(ResourceManager::SaveCurrentList(dir.str() + "/", second));

    // The temporary file must be gone after a successful save.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"NewResourceList.ab"});
    const auto current = ResourceManager::LoadResourceDatas((dir / "NewResourceList.ab").string());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->resources().size(), 2u);
    // The size of 3 comes from the second list; the 1 saved first must not survive.
    EXPECT_EQ(current->resources().at(kKeyA).size(), 3);

    // A list that cannot be written whole (here: a file size limit, failing as a full disk does)
    // leaves the old list in place and nothing beside it, and says so.
    {
        // Eight bytes cannot hold even one 32-character key. The limit ends with this block,
        // before the checks that follow.
        const testsupport::FileSizeLimit limit(8);
        EXPECT_FALSE(ResourceManager::SaveCurrentList(dir.str(), first));
    }
    // Exactly one error for the failed save, and none from the two that succeeded before it.
    EXPECT_EQ(log.Take(LogCapture::kError).size(), 1u);
    EXPECT_EQ(ResourceManager::LoadResourceDatas((dir / "NewResourceList.ab").string())->resources().size(), 2u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"NewResourceList.ab"});
    EXPECT_FALSE(ResourceManager::SaveCurrentList((dir / "no-such-folder").string(), first));
}

TEST(ResourceKeys, DerivationIgnoresCaseAndValidityIsExact) {
    const std::string key = "57f9d6ec08bdc85095d7a9ecf388380c";  // MD5 of the lower-cased name
    EXPECT_EQ(ResourceManager::ResourceKeyOf("UI/Install/UI-Default_Gray.mat"), key);
    EXPECT_EQ(ResourceManager::ResourceKeyOf("ui/install/ui-default_gray.mat"), key);
    // Letters beyond ASCII fold too: "ÄÖ.mat" and "äö.mat" name one resource.
    EXPECT_EQ(ResourceManager::ResourceKeyOf("\xC3\x84\xC3\x96.MAT"), "2785fbd55cf120cc3802387f3c7aa101");

    EXPECT_TRUE(ResourceManager::IsValidResourceKey(key));
    // In turn: empty, one digit short, one too many, upper case, a path separator, and a letter
    // just past the hex digits.
    for (const char* bad : {"", "57f9d6ec08bdc85095d7a9ecf388380", "57f9d6ec08bdc85095d7a9ecf388380c0",
                            "57F9D6EC08BDC85095D7A9ECF388380C", "57f9d6ec08bdc85095d7a9ecf38838/c",
                            "57f9d6ec08bdc85095d7a9ecf388380g"}) {
        EXPECT_FALSE(ResourceManager::IsValidResourceKey(bad)) << bad;
    }
}

TEST(ResourceKeys, BundleFileNames) {
    struct Case {
        std::string suffix;
        std::string expected;
    };
    for (const Case& c : {Case{"", "0a/" + kKeyA + ".ab"}, Case{".bin", "0a/" + kKeyA + ".bin"},
                          Case{".ab", "0a/" + kKeyA + ".ab"}}) {
        // The folder is the first two characters of the key. An empty suffix, like the omitted one
        // below, means ".ab".
        EXPECT_EQ(ResourceManager::GetResourceFileName(kKeyA, c.suffix), c.expected) << c.suffix;
    }
    EXPECT_EQ(ResourceManager::GetResourceFileName(kKeyA), "0a/" + kKeyA + ".ab");

    LogCapture log;
    // A bad key or suffix gives an empty name and one error, so a caller has to check for the
    // empty name before joining it to a folder.
    EXPECT_EQ(ResourceManager::GetResourceFileName("../../etc/passwd"), "");
    EXPECT_EQ(ResourceManager::GetResourceFileName(kKeyA, "/../../x"), "");
    EXPECT_EQ(log.Take(LogCapture::kError).size(), 2u);
}

TEST(PackagedRoot, RootTextParsing) {
    // One packaged text and the two forms expected from it: root starts with exactly one "/",
    // streaming has none in front.
    struct Case {
        std::string text;
        std::string root;
        std::string streaming;
    };
    for (const Case& c : {
             Case{" Res\\Packed\\ ", "/Res/Packed/", "Res/Packed/"},
             Case{"/GameResources/", "/GameResources/", "GameResources/"},
             Case{"\tGameResources/\r\n", "/GameResources/", "GameResources/"},
             Case{"Res", "/Res", "Res"},  // no trailing "/" is added
             Case{"  ", "/", ""},
             Case{"R\xC3\xA9s/", "/R??s/", "R??s/"},  // read as ASCII
         }) {
        // Surrounding white space is trimmed and "\" becomes "/" before the leading "/" is
        // settled. Blank text therefore gives "/" and "". Each byte beyond ASCII turns into its
        // own "?", so the two-byte letter in the last row gives two.
        const auto parsed = ResourceManager::ParseRootText(c.text);
        EXPECT_EQ(parsed.root, c.root) << c.text;
        EXPECT_EQ(parsed.streamingPath, c.streaming) << c.text;
    }
    // The default equals what the text "/GameResources/" parses to.
    EXPECT_EQ(ResourceManager::DefaultRoot().root, "/GameResources/");
    EXPECT_EQ(ResourceManager::DefaultRoot().streamingPath, "GameResources/");
}

}  // namespace
