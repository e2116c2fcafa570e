// libpatch and its maker: a patch made from two packages rebuilds the new one byte for byte from
// the old, and every way it can fail gives its own code and leaves the target as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/Patch.h"
#include "platform/codec/PatchMaker.h"
#include "platform/engine/assets/ZipArchive.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Two versions of a package: incompressible bundles, so only the old package can make the patch
// small. The new one changes a few bytes of one bundle and adds another.
struct Packages {
    Bytes oldPackage;
    Bytes newPackage;
};

Packages TwoVersions() {
    Bytes levels = Noise(400 << 10, 2);
    Bytes levelsEdited = levels;
    for (size_t at : {size_t{1000}, size_t{200000}, size_t{399999}}) levelsEdited[at] ^= 0x5A;
    std::string error;
    Packages p;
    p.oldPackage = engine::ZipArchive::Write({{"manifest.json", {'1'}},
                                              {"assets/ui.ab", Noise(600 << 10, 1)},
                                              {"assets/levels.ab", levels}},
                                             &error);
    p.newPackage = engine::ZipArchive::Write({{"manifest.json", {'2'}},
                                              {"assets/ui.ab", Noise(600 << 10, 1)},
                                              {"assets/levels.ab", levelsEdited},
                                              {"assets/songs.ab", Noise(8 << 10, 3)}},
                                             &error);
    return p;
}

Bytes MakePatch(const Packages& p) {
    std::string error;
    auto patch = codec::PatchMaker::Make(p.oldPackage, p.newPackage, &error);
    EXPECT_TRUE(patch) << error;
    return patch.value_or(Bytes{});
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp / "out");
        testsupport::WriteFile(temp / "old.zpk", Text(packages.oldPackage));
        testsupport::WriteFile(temp / "p.patch", Text(patchBytes));
    }
    int Apply(const fs::path& oldPath, const fs::path& patchPath) {
        return patch(oldPath.c_str(), target.c_str(), patchPath.c_str());
    }

    testsupport::TempDir temp;
    Packages packages = TwoVersions();
    Bytes patchBytes = MakePatch(packages);
    fs::path target = temp / "out" / "8_game.apk";
};

TEST_F(PatchTest, RebuildsTheNewPackageExactlyFromTheOld) {
    // The old package does the work: the new one is 1 MiB of noise, its patch a few KiB.
    EXPECT_LT(patchBytes.size(), 32u << 10) << "the old package was not used as the prefix";
    EXPECT_EQ(patchBytes, MakePatch(packages)) << "the same packages give the same patch";

    ASSERT_EQ(Apply(temp / "old.zpk", temp / "p.patch"), PATCH_OK);
    EXPECT_EQ(testsupport::ReadFile(target), Text(packages.newPackage));
    EXPECT_EQ(Names(temp / "out"), std::vector<std::string>{"8_game.apk"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_read, fs::perms::others_read);

    // Over an older file of the same name, and from an empty old package (a plain compressed copy).
    testsupport::WriteFile(temp / "empty.zpk", "");
    const Packages fromNothing{{}, packages.newPackage};
    testsupport::WriteFile(temp / "full.patch", Text(MakePatch(fromNothing)));
    ASSERT_EQ(Apply(temp / "empty.zpk", temp / "full.patch"), PATCH_OK);
    EXPECT_EQ(testsupport::ReadFile(target), Text(packages.newPackage));
}

TEST_F(PatchTest, EachFailureHasItsCodeAndLeavesNoNewPackage) {
    Bytes wrongOld = packages.oldPackage;
    for (size_t i = 0; i < wrongOld.size(); i += 4096) wrongOld[i] ^= 0xFF;
    testsupport::WriteFile(temp / "wrong.zpk", Text(wrongOld));
    testsupport::WriteFile(temp / "short.patch", Text(patchBytes).substr(0, patchBytes.size() / 2));
    testsupport::WriteFile(temp / "long.patch", Text(patchBytes) + "x");
    Bytes flipped = patchBytes;
    flipped[flipped.size() / 2] ^= 0x10;
    testsupport::WriteFile(temp / "flipped.patch", Text(flipped));
    testsupport::WriteFile(temp / "text.patch", "this is not a patch at all");
    testsupport::WriteFile(temp / "empty.patch", "");
    fs::create_directories(temp / "folder.patch");

    struct Case {
        const char* what;
        fs::path oldPath;
        fs::path patchPath;
        std::vector<int> codes;  // a flipped byte may break the data or only the result
    } cases[] = {
        {"missing old", temp / "none.zpk", temp / "p.patch", {PATCH_OLD_UNREADABLE}},
        {"old is a folder", temp / "out", temp / "p.patch", {PATCH_OLD_UNREADABLE}},
        {"missing patch", temp / "old.zpk", temp / "none.patch", {PATCH_PATCH_UNREADABLE}},
        {"patch is a folder", temp / "old.zpk", temp / "folder.patch", {PATCH_PATCH_UNREADABLE}},
        {"not zstd", temp / "old.zpk", temp / "text.patch", {PATCH_NOT_A_PATCH}},
        {"empty patch", temp / "old.zpk", temp / "empty.patch", {PATCH_NOT_A_PATCH}},
        {"cut short", temp / "old.zpk", temp / "short.patch", {PATCH_CORRUPT}},
        {"trailing bytes", temp / "old.zpk", temp / "long.patch", {PATCH_CORRUPT}},
        {"flipped byte", temp / "old.zpk", temp / "flipped.patch", {PATCH_CORRUPT, PATCH_WRONG_OLD}},
        {"another old package", temp / "wrong.zpk", temp / "p.patch", {PATCH_WRONG_OLD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = Apply(c.oldPath, c.patchPath);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), result), c.codes.end()) << result;
        EXPECT_TRUE(Names(temp / "out").empty()) << "no new package and no temporary file";
    }

    // A folder that cannot be written into, and missing paths.
    const fs::path nowhere = temp / "missing" / "8_game.apk";
    EXPECT_EQ(patch((temp / "old.zpk").c_str(), nowhere.c_str(), (temp / "p.patch").c_str()), PATCH_WRITE_FAILED);
    EXPECT_EQ(patch(nullptr, target.c_str(), (temp / "p.patch").c_str()), PATCH_BAD_ARGUMENT);
    EXPECT_EQ(patch((temp / "old.zpk").c_str(), "", (temp / "p.patch").c_str()), PATCH_BAD_ARGUMENT);

    // A failure leaves a file already at the target as it was.
    testsupport::WriteFile(target, "earlier");
    EXPECT_EQ(Apply(temp / "wrong.zpk", temp / "p.patch"), PATCH_WRONG_OLD);
    EXPECT_EQ(testsupport::ReadFile(target), "earlier");
    EXPECT_EQ(Names(temp / "out"), std::vector<std::string>{"8_game.apk"});
}

}  // namespace
