// AndroidInstallApk: the patch library is found at run time beside the build's binaries and
// rebuilds the new package; a missing library or entry point is an error naming the entry point;
// installs go to the installer the device layer sets, and none set is an error.
#include "update/AndroidInstallApk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/Patch.h"
#include "platform/codec/PatchMaker.h"
#include "platform/engine/core/Application.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Base::AndroidInstallApk;
using testsupport::LogCapture;
using testsupport::LogSource;
constexpr int kError = LogCapture::kError;

// The same seed gives the same bytes on each run, so the packages and the patch between them are
// reproducible.
std::string Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

class AndroidInstallApkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string oldBytes = Noise(300 << 10, 1);
        // The new package is the old one with 4 KiB of fresh noise inserted at 200 KiB. Everything
        // after that point is shifted, so the patch has to deal with moved data as well as new
        // data.
        newBytes = oldBytes.substr(0, 200 << 10) + Noise(4 << 10, 2) + oldBytes.substr(200 << 10);
        std::string error;
        const auto made = codec::PatchMaker::Make({reinterpret_cast<const uint8_t*>(oldBytes.data()), oldBytes.size()},
                                                  {reinterpret_cast<const uint8_t*>(newBytes.data()), newBytes.size()},
                                                  &error);
        ASSERT_TRUE(made) << error;
        testsupport::WriteFile(temp / "installed.zpk", oldBytes);
        testsupport::WriteFile(temp / "2_abc.patch", std::string(made->begin(), made->end()));
        // GreateNewApk is given only the new path and the patch, so the old package has to be set
        // here before a test calls it.
        engine::Application::SetPackagePath((temp / "installed.zpk").string());
    }
    void TearDown() override {
        // The library folders, the installer and the package path are static and outlive the
        // fixture. Without this reset one test's settings would leak into the next.
        AndroidInstallApk::SetLibraryFolders(std::nullopt);
        AndroidInstallApk::SetInstaller(nullptr);
        engine::Application::SetPackagePath("");
    }
    std::string NewPath() const { return (temp / "2_game.apk").string(); }
    std::string PatchPath() const { return (temp / "2_abc.patch").string(); }

    testsupport::TempDir temp;
    std::string newBytes;
};

TEST_F(AndroidInstallApkTest, PatchesTheInstalledPackageWithTheLibraryFoundBesideTheBinaries) {
    LogCapture errors{LogSource::Console};
    ASSERT_EQ(AndroidInstallApk::GreateNewApk(NewPath(), PatchPath()), PATCH_OK) << errors.Last(kError);
    EXPECT_EQ(testsupport::ReadFile(NewPath()), newBytes);
    // Success has to be silent too: an error logged along the way fails the test even when the
    // bytes are right.
    EXPECT_EQ(errors.Count(kError), 0u);

    // The library's failure codes come back as they are, and are logged.
    EXPECT_EQ(AndroidInstallApk::patch((temp / "installed.zpk").string(), (temp / "3_game.apk").string(),
                                       (temp / "missing.patch").string()),
              PATCH_PATCH_UNREADABLE);
    // A failed patch must leave nothing at the output path, where it could be taken for a finished
    // package.
    EXPECT_FALSE(fs::exists(temp / "3_game.apk"));
    EXPECT_TRUE(Mentions(errors.Texts(kError), "failed with 12")) << errors.Last(kError);
}

TEST_F(AndroidInstallApkTest, AMissingLibraryOrEntryPointIsAnErrorNamingTheEntryPoint) {
    // A shared library that is no patch library: a copy of zlib under the patch library's name.
    Dl_info zlib{};
    // dladdr returns 0 on failure and otherwise gives the file that holds the symbol. This needs
    // zlib to be linked as a shared library; linked statically, the file named would be the one
    // zlib was built into.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::zlibVersion), &zlib), 0);
    fs::create_directories(temp / "empty");
    fs::create_directories(temp / "impostor");
    // The copy carries the name the search looks for, so the library is found and opened, and the
    // failure comes only when its entry point is looked up.
    fs::copy_file(zlib.dli_fname, temp / "impostor" / "libpatch.so");

    for (const char* folder : {"empty", "impostor"}) {
        SCOPED_TRACE(folder);
        // A fresh capture for each folder keeps the count of one error below from adding up over
        // the loop.
        LogCapture errors{LogSource::Console};
        AndroidInstallApk::SetLibraryFolders(std::vector<std::string>{(temp / folder).string()});
        // A missing file and a library without the entry point give the same code, so the caller
        // has one case to handle.
        EXPECT_EQ(AndroidInstallApk::GreateNewApk(NewPath(), PatchPath()), AndroidInstallApk::kNoPatchLibrary);
        EXPECT_FALSE(fs::exists(NewPath()));
        ASSERT_EQ(errors.Count(kError), 1u);
        EXPECT_NE(errors.Last(kError).find("entry point \"patch\""), std::string::npos) << errors.Last(kError);
    }

    // Back to the usual search: found again.
    AndroidInstallApk::SetLibraryFolders(std::nullopt);
    // This also shows that the failed lookups above are not remembered: the next call searches
    // again.
    EXPECT_EQ(AndroidInstallApk::GreateNewApk(NewPath(), PatchPath()), PATCH_OK);
}

TEST_F(AndroidInstallApkTest, InstallGoesToTheInstallerAndWithoutOneIsAnError) {
    LogCapture errors{LogSource::Console};
    // InstallApk's result isn't looked at, so the log is what shows the failure. No package exists
    // at this path either; the test is only about where the path goes.
    AndroidInstallApk::InstallApk(NewPath());
    ASSERT_EQ(errors.Count(kError), 1u);
    EXPECT_NE(errors.Last(kError).find("no installer for " + NewPath()), std::string::npos);

    std::vector<std::string> installed;
    // The installer refers to a local vector that ends with this body. TearDown clears the
    // installer before another test could call it.
    AndroidInstallApk::SetInstaller([&](const std::string& apk) { installed.push_back(apk); });
    AndroidInstallApk::InstallApk(NewPath());
    EXPECT_EQ(installed, std::vector<std::string>{NewPath()});
    // Still the one error from the first call: handing over to an installer logs none.
    EXPECT_EQ(errors.Count(kError), 1u);

    // Without an installed package there is nothing to patch.
    engine::Application::SetPackagePath("");
    EXPECT_EQ(AndroidInstallApk::GreateNewApk(NewPath(), PatchPath()), PATCH_OLD_UNREADABLE);
    EXPECT_FALSE(fs::exists(NewPath()));
}

}  // namespace
