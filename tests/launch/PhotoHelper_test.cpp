// The host's photo helper over the Linux device layer: requests, the size limit, the crop round
// trip and the scaled copy the scripts get.
#include <filesystem>
#include <string>
#include <vector>

#include "LaunchTestSupport.h"
#include "device/NativePhotoHelper.h"
#include "launch/natives/DevicePhotoHelper.h"
#include "launch/PhotoWiring.h"
#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/assets/Texture2D.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

// Runs photo requests through the helper's static state and collects the paths it answers with.
// Normally the profile's photos folder supplies the picture and each frame carries one answer from
// the device; some tests replace the device calls so that they can count them or answer by hand.
// Because the helper is static and its callbacks point at the fixture, TearDown resets it and
// removes the picked-photo handler before the fixture is destroyed.
class PhotoHelperTest : public launchtest::LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        WirePhotoHelper();
        fs::create_directories(temp / "photos");
        ChangeProfile([&](natives::DeviceProfile& p) { p.photosFolder = (temp / "photos").string(); });
    }
    void TearDown() override {
        LaunchTest::TearDown();
        NativePhotoHelper::Reset();
        NativeInterfaceHelper::SetPhotoPickedHandler(nullptr);
    }

    // Encodes a blank texture as a real JPEG, since the helper has to decode the file to learn its
    // size.
    void WritePicture(const std::string& name, int width, int height) {
        const auto texture = engine::Texture2D::Create(width, height, engine::TextureFormat::RGB24);
        const auto bytes = texture->EncodeToJPG();
        WriteFile(temp / "photos" / name, std::string(bytes.begin(), bytes.end()));
    }

    static std::pair<int, int> SizeOf(const std::string& path) {
        std::string error;
        const auto texture = engine::ImageFiles::LoadTexture(path, engine::TextureFormat::RGB24, &error);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value; an unreadable file is reported and yields {0, 0}.
        EXPECT_TRUE(texture) << path << ": " << error;
        return texture ? std::pair{texture->width(), texture->height()} : std::pair{0, 0};
    }

    NativePhotoHelper::Callback Collect() {
        return [this](const std::string& path) { answers.push_back(path); };
    }

    std::vector<std::string> answers;
};

// A limit from 1 to 1024 is kept and anything else becomes 1024, so 1025 and -3 both end as 1024
// while 300 stays.
TEST_F(PhotoHelperTest, SizeLimitOutsideOneTo1024Means1024) {
    std::vector<std::string> calls;
    NativePhotoHelper::SetDeviceCalls({.pickPhoto = [&] { calls.push_back("pick"); },
                                       .takePhoto = [&] { calls.push_back("take"); }});
    const std::pair<int, int> cases[] = {{0, 1024}, {5000, 1024}, {-3, 1024}, {1025, 1024}, {1, 1}, {1024, 1024}, {300, 300}};
    for (const auto& [asked, used] : cases) {
        NativePhotoHelper::PickPhoto(Collect(), asked, false);
        EXPECT_EQ(NativePhotoHelper::max(), used) << asked;
        NativePhotoHelper::TakePhoto(Collect(), asked, true);
        EXPECT_EQ(NativePhotoHelper::max(), used) << asked;
        EXPECT_TRUE(NativePhotoHelper::crop());
    }
    // Seven cases with a pick and a take each: every request reaches the device, even though none
    // of the earlier ones was answered.
    EXPECT_EQ(calls.size(), 14u);
    EXPECT_TRUE(fs::is_directory(temp / "Temp"));
}

// The limit of 5000 becomes 1024, so 2000 by 1000 shrinks by 1024/2000 to 1024 by 512. The scaled
// copy gets a leading underscore; a picture that already fits keeps its name, but its path is in
// Temp too.
TEST_F(PhotoHelperTest, PickedPictureIsScaledToTheLimitAsAnUnderscoredJpeg) {
    WritePicture("big.jpg", 2000, 1000);
    NativePhotoHelper::PickPhoto(Collect(), 5000, false);
    Frame();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (temp / "Temp" / "_big.jpg").string());
    EXPECT_EQ(SizeOf(answers[0]), (std::pair{1024, 512}));
    EXPECT_FALSE(NativePhotoHelper::HasOpenRequest());

    // A picture within the limit is handed back as it is.
    fs::remove(temp / "photos" / "big.jpg");
    WritePicture("small.jpg", 800, 600);
    answers.clear();
    NativePhotoHelper::TakePhoto(Collect(), 1024, false);
    Frame();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (temp / "Temp" / "small.jpg").string());
}

// Cropping takes two round trips. The first answer is sent back to the device and the crop flag is
// cleared, so the second answer counts as final and is scaled to 128 by 128.
TEST_F(PhotoHelperTest, SquareRequestIsCroppedByTheDeviceFirstAndAnsweredOnce) {
    WritePicture("tall.jpg", 300, 400);
    NativePhotoHelper::PickPhoto(Collect(), 128, true);
    Frame();  // the pick's answer goes back to the device to be cropped
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(NativePhotoHelper::crop());
    Frame();  // the cropped picture
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(SizeOf(answers[0]), (std::pair{128, 128}));
    EXPECT_EQ(fs::path(answers[0]).parent_path(), temp / "Temp");
    // One more frame shows that the finished request isn't answered a second time.
    Frame();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(PhotoHelperTest, AnswersWithoutARequestOrWithoutAPathAreIgnored) {
    NativePhotoHelper::OnPickPhotoFinish((temp / "photos" / "x.jpg").string());
    EXPECT_TRUE(answers.empty());

    WritePicture("a.jpg", 10, 10);
    // The stub does nothing, so the request stays open and the test decides what the device
    // answers.
    NativePhotoHelper::SetDeviceCalls({.pickPhoto = [] {}});
    NativePhotoHelper::PickPhoto(Collect(), 100, false);
    NativePhotoHelper::OnPickPhotoFinish("");
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(NativePhotoHelper::HasOpenRequest());

    // An unreadable picture answers "".
    WriteFile(temp / "photos" / "broken.jpg", "not a picture");
    // Goes to the request opened above, which the empty path left open. A file that exists but
    // can't be decoded still produces an answer, so the script isn't left waiting.
    NativePhotoHelper::OnPickPhotoFinish((temp / "photos" / "broken.jpg").string());
    EXPECT_EQ(answers, std::vector<std::string>{""});
}

}  // namespace
