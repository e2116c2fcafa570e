// The launch picture: a replacement in the data folder wins over the one the package carries
// among its files; a picture that does not decode leaves the scene's own.
#include <string>

#include "LaunchTestSupport.h"
#include "launch/GameLaunch.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/assets/ZipArchive.h"

namespace {

using testsupport::WriteFile;

class LaunchPictureTest : public launchtest::LaunchTest {
protected:
    void TearDown() override {
        engine::Package::Close();
        LaunchTest::TearDown();
    }
    static std::string Png(int width, int height) {
        const auto bytes = engine::Texture2D::Create(width, height, engine::TextureFormat::RGB24)->EncodeToPNG();
        return {bytes.begin(), bytes.end()};
    }
    // A package whose files include "LaunchImg.png" with these bytes (none when empty).
    void OpenPackage(const std::string& picture) {
        const std::string manifest = R"({"identifier": "com.zorv.launchtest", "versionName": "1.0", "versionCode": 1})";
        std::vector<engine::ZipArchive::NewEntry> entries = {{"manifest.json", {manifest.begin(), manifest.end()}}};
        if (!picture.empty()) entries.push_back({"assets/LaunchImg.png", {picture.begin(), picture.end()}});
        std::string error;
        const auto bytes = engine::ZipArchive::Write(entries, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteFile(temp / "package.zpk", std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(engine::Package::Open((temp / "package.zpk").string()));
    }
};

TEST_F(LaunchPictureTest, DataFolderPictureWinsOverThePackagedOne) {
    OpenPackage(Png(4, 3));
    auto packaged = GameLaunch::LoadLaunchPicture();
    ASSERT_TRUE(packaged);
    EXPECT_EQ(packaged->width(), 4);

    WriteFile(temp / "LaunchImg.png", Png(6, 2));
    auto replacement = GameLaunch::LoadLaunchPicture();
    ASSERT_TRUE(replacement);
    EXPECT_EQ(replacement->width(), 6);
}

TEST_F(LaunchPictureTest, NoPictureOrOneThatDoesNotDecodeGivesNone) {
    OpenPackage("");
    EXPECT_FALSE(GameLaunch::LoadLaunchPicture());
    engine::Package::Close();
    OpenPackage("not a picture");
    EXPECT_FALSE(GameLaunch::LoadLaunchPicture());
    EXPECT_EQ(Logged(launchtest::kError, "Load Image Fail:").size(), 1u);
}

}  // namespace
