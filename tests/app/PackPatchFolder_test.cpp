// zorv pack --patch-from: the patch server's folder beside the content server's, whose
// "patchs.txt" describes exactly the files next to it, and whose patch rebuilds the new package
// from the old one; an unusable old package or download name writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/pack/Packer.h"
#include "base/FileHelper.h"
#include "platform/codec/Patch.h"
#include "platform/engine/assets/ZipArchive.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Three steps up from tests/app/PackPatchFolder_test.cpp: the file name, "app" and "tests" drop
// off and the source root is left.
const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

// An empty patchFrom becomes an empty string, which packs without a patch. The captured stderr is
// printed again only after the capture has ended, and only on failure, so a passing run stays
// quiet.
int Pack(const fs::path& content, const fs::path& out, const fs::path& patchFrom) {
    testing::internal::CaptureStderr();
    const int status = RunPack({content.string(), out.string(), patchFrom.string()});
    const std::string err = testing::internal::GetCapturedStderr();
    if (status != 0) std::fprintf(stderr, "%s", err.c_str());
    return status;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

int KiB(const fs::path& file) { return FileHelper::GetFileSize(file.string()); }
std::string Md5(const fs::path& file) { return FileHelper::GetFileMd5(file.string()); }

TEST(PackPatchFolder, PatchsTxtDescribesThePatchAndPackageBesideIt) {
    TempDir v1, v2;
    ASSERT_EQ(Pack(kSourceRoot / "demo" / "v1", v1.path(), {}), 0);
    ASSERT_EQ(Pack(kSourceRoot / "demo" / "v2", v2.path(), v1 / "package.zpk"), 0);
    // The first pack ran with an empty patchFrom, so this also pins the default: no Patch folder
    // at all, rather than an empty one.
    EXPECT_FALSE(fs::exists(v1 / "server" / "Patch")) << "no patch folder without --patch-from";

    const fs::path folder = v2 / "server" / "Patch";
    const std::string oldMd5 = Md5(v1 / "package.zpk");
    // The patch is named after the MD5 of the old package, which ties it to those exact bytes and
    // not to a version number.
    const std::string patchName = "from_" + oldMd5 + ".patch";
    // Comparing whole sets catches stray files as well as absent ones. The package copy is called
    // "_" plus the download name plus ".apk", just as "game" gives "_game.apk" in the next test.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"patchs.txt", patchName, "_zorv_demo.apk"}));
    EXPECT_EQ(ReadFile(folder / "_zorv_demo.apk"), ReadFile(v2 / "package.zpk"));

    const auto config = nlohmann::json::parse(ReadFile(folder / "patchs.txt"));
    EXPECT_EQ(config["newVersion"], "2.5");
    ASSERT_EQ(config["channels"].size(), 1u);
    const auto& channel = config["channels"][0];
    EXPECT_EQ(channel["sdk"], "zorv");
    EXPECT_EQ(channel["platform"], "linux");
    EXPECT_EQ(channel["source"], "demo");
    EXPECT_EQ(channel["md5_all"], Md5(v2 / "package.zpk"));
    EXPECT_EQ(channel["size_all"], KiB(v2 / "package.zpk"));
    // The "mini" members are present but empty or zero here, both for the channel and for its
    // patch entry.
    EXPECT_EQ(channel["md5_mini"], "");
    EXPECT_EQ(channel["size_mini"], 0);
    ASSERT_EQ(channel["patchs"].size(), 1u);
    const auto& entry = channel["patchs"][0];
    // Old and new client versions are both "2.5" in the demos, so only "oldmd5_all" tells this old
    // package from another of the same version.
    EXPECT_EQ(entry["oldVersion"], "2.5");
    EXPECT_EQ(entry["patch_all"], patchName);
    EXPECT_EQ(entry["oldmd5_all"], oldMd5);
    EXPECT_EQ(entry["size_all"], KiB(folder / patchName));
    EXPECT_EQ(entry["patch_mini"], "");
    EXPECT_EQ(entry["oldmd5_mini"], "");
    EXPECT_EQ(entry["size_mini"], 0);

    // What the client will do with it: the old package and the patch give the new package.
    const fs::path built = v2 / "2_game.apk";
    // The arguments are the old file, the file to build and the patch, in that order.
    ASSERT_EQ(patch((v1 / "package.zpk").c_str(), built.c_str(), (folder / patchName).c_str()), PATCH_OK);
    EXPECT_EQ(Md5(built), channel["md5_all"]);
    // A patch that simply carried the whole new package would also rebuild it; the bound of half
    // the package's size rules that out.
    EXPECT_LT(KiB(folder / patchName), KiB(v2 / "package.zpk") / 2);

    // The old package may be the very output the pack replaces.
    const std::string previous = ReadFile(v1 / "package.zpk");
    // The next pack replaces v1/package.zpk, so its bytes are kept elsewhere to have something to
    // apply the patch to afterwards.
    WriteFile(v2 / "old.zpk", previous);
    // The old package is an input and lies inside the output folder, so the packer has to read it
    // before replacing that folder. Its bytes are unchanged since the first part, hence the same
    // patchName.
    ASSERT_EQ(Pack(kSourceRoot / "demo" / "v2", v1.path(), v1 / "package.zpk"), 0);
    const fs::path again = v1 / "server" / "Patch" / patchName;
    ASSERT_EQ(patch((v2 / "old.zpk").c_str(), built.c_str(), again.c_str()), PATCH_OK);
    EXPECT_EQ(ReadFile(built), ReadFile(v1 / "package.zpk"));
}

TEST(PackPatchFolder, UnusableOldPackagesAndDownloadNamesWriteNothing) {
    TempDir work;
    // A small content folder of its own.
    int folders = 0;
    // Each call writes a new folder, content1, content2 and so on, so no case sees another's
    // files. Both arguments are pasted into the JSON unescaped and must not contain quotes or
    // backslashes.
    auto content = [&](const std::string& identifier, const std::string& downloadName) {
        const fs::path dir = work / ("content" + std::to_string(++folders));
        WriteFile(dir / "content.json", R"({"identifier": ")" + identifier +
                                            R"(", "versionName": "1.0", "versionCode": 3, "clientVersion": "2.6",
            "settings": {"DownloadName": ")" + downloadName + R"("},
            "channel": {"sdk": "s", "platform": "p", "source": "q"},
            "bundles": [{"name": "UI/Logo.png", "type": ["Install"]}]})");
        WriteFile(dir / "Assets" / "GameResources" / "UI" / "Logo.png", "not really a picture");
        // Scripts are required: a content folder without any is refused before the checks this
        // test is after.
        WriteFile(dir / "Lua" / "Main.lua", "function StartLuaGame() end\n");
        return dir;
    };
    ASSERT_EQ(Pack(content("com.zorv.test", "game"), work / "old", {}), 0);
    ASSERT_EQ(Pack(content("com.zorv.other", "game"), work / "other", {}), 0);
    std::string error;
    // The identifier matches the content's, so the refusal can only come from the absent
    // "clientVersion" and not from the check for another application.
    const std::string manifest = R"({"identifier": "com.zorv.test", "versionName": "1.0", "versionCode": 1})";
    const auto bare = engine::ZipArchive::Write({{"manifest.json", {manifest.begin(), manifest.end()}}}, &error);
    WriteFile(work / "noversion.zpk", std::string(bare.begin(), bare.end()));
    WriteFile(work / "junk.zpk", "not a zip");

    // The table is built once, before the loop, so all the content folders exist by then. Each row
    // spoils one input: either the old package or the download name.
    struct Case {
        const char* what;
        fs::path content;
        fs::path old;
        const char* message;
    } cases[] = {
        {"another application", content("com.zorv.test", "game"), work / "other" / "package.zpk",
         "not a package of com.zorv.test"},
        {"no client version", content("com.zorv.test", "game"), work / "noversion.zpk", "no \"clientVersion\""},
        {"not a package", content("com.zorv.test", "game"), work / "junk.zpk", "not a package"},
        {"missing", content("com.zorv.test", "game"), work / "gone.zpk", "cannot be read"},
        {"download name leaves the folder", content("com.zorv.test", "../../x"), work / "old" / "package.zpk",
         "must be a plain file name"},
        {"no download name", content("com.zorv.test", ""), work / "old" / "package.zpk", "must be a plain file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one output path, which works only because each of them must leave it
        // absent; a case that wrote something would fail its own check.
        const fs::path out = work / "out";
        testing::internal::CaptureStderr();
        // RunPack is called directly because Pack returns only the status, and the message is
        // checked here too.
        const int status = RunPack({c.content.string(), out.string(), c.old.string()});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(status, 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }

    // The channel comes from the content; and the command line takes --patch-from.
    const fs::path zorv = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "zorv";
    // The single quotes keep paths with spaces whole for the shell. Output is discarded, since
    // only the exit status and the files are checked.
    const std::string command = "'" + zorv.string() + "' pack '" + content("com.zorv.test", "game").string() +
                                "' --out '" + (work / "cli").string() + "' --patch-from '" +
                                (work / "old" / "package.zpk").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto config = nlohmann::json::parse(ReadFile(work / "cli" / "server" / "Patch" / "patchs.txt"));
    EXPECT_EQ(config["newVersion"], "2.6");
    EXPECT_EQ(config["channels"][0]["sdk"], "s");
    EXPECT_EQ(config["channels"][0]["platform"], "p");
    EXPECT_EQ(config["channels"][0]["source"], "q");
    EXPECT_TRUE(fs::exists(work / "cli" / "server" / "Patch" / "_game.apk"));
}

}  // namespace
