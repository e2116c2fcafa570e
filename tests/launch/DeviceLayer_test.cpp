// The Linux device layer: what the profile makes it answer, installing a package, and the
// commands of the scripts. Answers are read where the host reads them: at the receiver.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LaunchTestSupport.h"
#include "launch/natives/DeviceActivity.h"
#include "launch/natives/DeviceNativeHelper.h"
#include "launch/natives/DevicePhotoHelper.h"
#include "launch/natives/DialogPrompt.h"
#include "launch/NativeFunctions.h"
#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/assets/ZipArchive.h"

namespace {

namespace fs = std::filesystem;
using launchtest::kError;
using natives::NetworkType;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Records what comes back from the device layer: texts for the scripts go into `callbacks`, picked
// photo paths into `photos`, in order of arrival. The tests make a request, run a frame and then
// read these vectors, because answers are delivered with a frame's messages and not inside the
// call.
class DeviceLayerTest : public launchtest::LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        // Both handlers capture this fixture by pointer, so they may be called only while the test
        // object lives.
        NativeInterfaceHelper::SetScriptCallback([this](const std::string& s) { callbacks.push_back(s); });
        NativeInterfaceHelper::SetPhotoPickedHandler([this](const std::string& s) { photos.push_back(s); });
    }

    std::vector<std::string> callbacks;
    std::vector<std::string> photos;
};

// Builds a package in memory: a zip with a manifest that carries the identifier, and one asset
// whose content tells two packages apart. "old" and "new" under one identifier differ in
// assets/v.txt only. The identifier is pasted into the JSON unescaped, so it must hold no quotes
// or backslashes.
std::string Package(const std::string& identifier, const std::string& content) {
    std::string error;
    const std::string manifest =
        R"({"identifier": ")" + identifier + R"(", "versionName": "1.0", "versionCode": 2})";
    const auto bytes = engine::ZipArchive::Write(
        {{"manifest.json", {manifest.begin(), manifest.end()}}, {"assets/v.txt", {content.begin(), content.end()}}},
        &error);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_FALSE(bytes.empty()) << error;
    return {bytes.begin(), bytes.end()};
}

// Paints vertical stripes, red 0 in even columns and 1 in odd ones. The extension picks the
// encoder: ".png" gives a PNG, any other name a JPEG.
void WritePicture(const fs::path& path, int width, int height) {
    const auto texture = engine::Texture2D::Create(width, height, engine::TextureFormat::RGB24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) texture->SetPixel(x, y, engine::Color(x % 2 ? 1.f : 0.f, 0.5f, 0.25f, 1.f));
    const auto bytes = path.extension() == ".png" ? texture->EncodeToPNG() : texture->EncodeToJPG();
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST_F(DeviceLayerTest, ClipboardKeepsWhatWasCopied) {
    // The bar also separates the fields of a native command, so a text with bars and a line break
    // shows that the clipboard takes it whole. The empty text and bytes outside ASCII must come
    // back unchanged too.
    for (const std::string text : {"", "plain", "with|bars|and\nlines", "\xE4\xBD\xA0\xE5\xA5\xBD"}) {
        NativeFunctions::CopyTextToClipboard(text);
        EXPECT_EQ(NativeFunctions::GetTextFromClipboard(), text);
    }
}

TEST_F(DeviceLayerTest, MemoryInUseIsTheResidentSizeInMegabytes) {
    const float before = NativeFunctions::GetUseMemory();
    EXPECT_GT(before, 0.f);
    std::vector<char> block(size_t{96} << 20);
    // Writes one byte per 4096, so that the pages are really backed by memory. The resident size
    // does not count memory that is merely reserved.
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i);
    const float after = NativeFunctions::GetUseMemory();
    // Reading the block after the second measurement keeps it in use until then. 4096 is a
    // multiple of 256, so both sides are 0.
    EXPECT_EQ(block[4096], static_cast<char>(4096));
    // 96 MB touched: a kilobyte or byte count mistaken for megabytes would be far off.
    EXPECT_GT(after - before, 64.f);
    EXPECT_LT(after - before, 1000.f);  // sanitizer shadow memory may come on top
}

TEST_F(DeviceLayerTest, NetworkTypeIsForcedByTheProfileOrDetected) {
    // `type` is the number handed to the scripts, `reachability` the engine's view of the same
    // state. Both must follow one profile setting.
    struct Case {
        std::optional<NetworkType> forced;
        int type;
        engine::NetworkReachability reachability;
    } cases[] = {
        {NetworkType::None, 0, engine::NetworkReachability::NotReachable},
        {NetworkType::Wifi, 1, engine::NetworkReachability::ReachableViaLocalAreaNetwork},
        {NetworkType::Mobile, 2, engine::NetworkReachability::ReachableViaCarrierDataNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChangeProfile([&](natives::DeviceProfile& p) { p.network = c.forced; });
        EXPECT_EQ(natives::NativeHelper::GetNetworkType(), c.type);
        EXPECT_EQ(engine::Application::internetReachability(), c.reachability);
    }
    // Without a forced value the answer depends on the machine, so the expectation is computed
    // from the engine's own detection. Any detected connection is expected as 1; 2 is expected
    // only where the profile forces Mobile.
    ChangeProfile([](natives::DeviceProfile& p) { p.network.reset(); });
    const int detected =
        engine::Application::DetectReachability() == engine::NetworkReachability::NotReachable ? 0 : 1;
    EXPECT_EQ(natives::NativeHelper::GetNetworkType(), detected);
    EXPECT_EQ(engine::Application::internetReachability(), engine::Application::DetectReachability());
}

TEST_F(DeviceLayerTest, ProfileOptionValuesParseAndRejectUnknownWords) {
    EXPECT_EQ(natives::DeviceProfile::ParseDialogAnswer("ASK"), natives::DialogAnswer::Ask);
    EXPECT_EQ(natives::DeviceProfile::ParseDialogAnswer("yes"), std::nullopt);
    EXPECT_EQ(natives::DeviceProfile::ParseNetworkType("mobile"), NetworkType::Mobile);
    EXPECT_EQ(natives::DeviceProfile::ParseNetworkType("5g"), std::nullopt);
    // A permission is given by name or by number, and 0 is the answer for a text that is neither.
    // "9" is still taken while "0" and "10" are refused, and "2x" shows that the whole text has to
    // be the number.
    EXPECT_EQ(natives::DeviceProfile::ParsePermissionType("microphone"), 5);
    EXPECT_EQ(natives::DeviceProfile::ParsePermissionType("9"), 9);
    for (const char* bad : {"0", "10", "-1", "2x", "", "CAMERAS"}) EXPECT_EQ(natives::DeviceProfile::ParsePermissionType(bad), 0) << bad;
}

TEST_F(DeviceLayerTest, AnUnknownPermissionTypeIsRefusedAndReported) {
    // 41 is the caller's request number and 12 the unknown type. The request is still answered,
    // with 41 as the last field, so a caller that waits for this number gets its reply.
    natives::NativeHelper::getPermission(41, 12);
    natives::DeviceProfile profile;
    // 0 is what parsing returns for an unknown word, so the profile has to refuse it as a type as
    // well.
    EXPECT_FALSE(profile.SetGranted(0, true));
    Frame();
    EXPECT_EQ(Logged(kError, "NATIVE : getPermission: unknown permission type 12").size(), 1u);
    EXPECT_EQ(Logged(launchtest::kLog, "NativeCallback2 : \nGetPermission|1|41").size(), 1u);
}

TEST_F(DeviceLayerTest, NativeFunctionCommandsAnswerThroughNativeCallback) {
    NativeFunctions::CopyTextToClipboard("clip|board");
    ChangeProfile([](natives::DeviceProfile& p) { p.network = NetworkType::Mobile; });
    // Seven commands go in and six answers come out: the unknown "Launch" is reported in the log
    // and adds nothing to `callbacks`. The indices below rely on the answers keeping the order of
    // the commands.
    for (const char* command : {"Echo|a|b", "Echo", "GetNetworkType", "GetClipboard", "GetLanguage", "GetUseMemory",
                                "Launch|rockets"})
        NativeInterfaceHelper::ExecuteNative(command);
    EXPECT_TRUE(callbacks.empty());
    Frame();
    ASSERT_EQ(callbacks.size(), 6u);
    EXPECT_EQ(callbacks[0], "Echo|a|b");
    // A command without an argument still gets the bar, followed by an empty text.
    EXPECT_EQ(callbacks[1], "Echo|");
    EXPECT_EQ(callbacks[2], "GetNetworkType|2");
    // The payload may hold bars itself: "clip|board" is not escaped. A receiver must split at the
    // first bar only.
    EXPECT_EQ(callbacks[3], "GetClipboard|clip|board");
    EXPECT_EQ(callbacks[4], "GetLanguage|" + engine::Application::systemLanguage());
    // Cuts off the 13 characters of "GetUseMemory|" and reads the rest as a number.
    EXPECT_GT(std::stof(callbacks[5].substr(std::string("GetUseMemory|").size())), 0.f);
    EXPECT_EQ(Logged(launchtest::kLog, "ExecuteNative : \nEcho|a|b").size(), 1u);
    EXPECT_EQ(Logged(kError, "unknown command \"Launch\"").size(), 1u);
}

TEST_F(DeviceLayerTest, QuitGameEndsTheFrameLoop) {
    NativeFunctions::QuiteGame();
    EXPECT_TRUE(engine::FrameLoop::IsQuitRequested());
    EXPECT_FALSE(natives::Activity::restartRequested());
    // The frame loop is one object for the whole process, so the request is withdrawn before the
    // next test runs.
    engine::FrameLoop::Instance().CancelQuit();
}

// Gives each test an installed package, temp/app/base.zpk with the content "old", and points the
// application's package path and identifier at it. Downloads are put in temp itself, outside the
// app folder, so a listing of that folder shows any staging file left behind.
class InstallTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        // Has to equal the identifier in the packages built below, since a package of another
        // identifier is refused.
        engine::Application::SetIdentifier("com.zorv.installtest");
        fs::create_directories(temp / "app");
        installed = (temp / "app" / "base.zpk").string();
        oldPackage = Package("com.zorv.installtest", "old");
        WriteFile(installed, oldPackage);
        engine::Application::SetPackagePath(installed);
    }
    void TearDown() override {
        // The hook may hold a reference to a local variable of the test body, which has ended by
        // now. The hook, both requests, the path and the identifier outlive a test, so all are
        // reset before the base class cleans up.
        natives::Activity::SetRestartHook(nullptr);
        natives::Activity::ClearRestartRequest();
        engine::FrameLoop::Instance().CancelQuit();
        engine::Application::SetPackagePath("");
        engine::Application::SetIdentifier("com.zorv.client");
        DeviceLayerTest::TearDown();
    }
    std::vector<std::string> FilesInAppFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp / "app")) names.push_back(e.path().filename().string());
        return names;
    }

    std::string installed;
    std::string oldPackage;
};

TEST_F(InstallTest, InstallReplacesThePackageFileByRenameAndRequestsARestart) {
    const std::string newPackage = Package("com.zorv.installtest", "new");
    WriteFile(temp / "download.zpk", newPackage);
    // A reader that had the old package open keeps reading the old file, whole.
    const int oldFd = ::open(installed.c_str(), O_RDONLY);
    ASSERT_GE(oldFd, 0);

    EXPECT_TRUE(natives::NativeHelper::InstallApk((temp / "download.zpk").string()));
    EXPECT_EQ(ReadFile(installed), newPackage);
    EXPECT_EQ(ReadFile(temp / "download.zpk"), newPackage) << "the download stays";
    EXPECT_EQ(FilesInAppFolder(), std::vector<std::string>{"base.zpk"}) << "no staging file left";
    // One byte more than the old package: pread would return a larger count if the file had grown.
    // An install that wrote into the existing file would show its new bytes through this
    // descriptor, whereas a rename leaves the old file as it was.
    std::string old(oldPackage.size() + 1, '\0');
    EXPECT_EQ(::pread(oldFd, old.data(), old.size(), 0), static_cast<ssize_t>(oldPackage.size()));
    old.resize(oldPackage.size());
    EXPECT_EQ(old, oldPackage);
    ::close(oldFd);
    // The package must be readable by other users. A staging file created for its owner alone
    // would carry that restriction through the rename.
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::others_read, fs::perms::others_read);

    EXPECT_TRUE(natives::Activity::restartRequested());
    EXPECT_TRUE(engine::FrameLoop::IsQuitRequested());
    Frame();
    EXPECT_EQ(Logged(launchtest::kLog, "NATIVE : InstallApk: ").size(), 1u);
}

TEST_F(InstallTest, TheAppsRestartHookReplacesTheDefaultRestart) {
    // With a hook set, the install calls it once and sets neither the restart nor the quit
    // request, so the hook alone decides what happens next.
    int restarts = 0;
    natives::Activity::SetRestartHook([&] { ++restarts; });
    WriteFile(temp / "download.zpk", Package("com.zorv.installtest", "new"));
    EXPECT_TRUE(natives::NativeHelper::InstallApk((temp / "download.zpk").string()));
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(natives::Activity::restartRequested());
    EXPECT_FALSE(engine::FrameLoop::IsQuitRequested());
}

TEST_F(InstallTest, AFailedInstallLeavesTheOldPackageAndReportsWhy) {
    WriteFile(temp / "garbage.zpk", "not a zip at all");
    // A well-formed package whose identifier alone is wrong, so the refusal has to come from
    // comparing identifiers.
    WriteFile(temp / "other.zpk", Package("com.other.app", "new"));
    std::string error;
    const auto noManifest = engine::ZipArchive::Write({{"assets/v.txt", {'x'}}}, &error);
    WriteFile(temp / "nomanifest.zpk", std::string(noManifest.begin(), noManifest.end()));
    // A folder with a package's name: the path exists, yet it must be reported like a missing
    // file.
    fs::create_directories(temp / "folder.zpk");
    struct Case {
        std::string source;
        std::string reason;
    } cases[] = {
        {(temp / "missing.zpk").string(), "no package file at"},
        {(temp / "folder.zpk").string(), "no package file at"},
        {(temp / "garbage.zpk").string(), "not a package"},
        {(temp / "nomanifest.zpk").string(), "no readable manifest.json"},
        {(temp / "other.zpk").string(), "package of com.other.app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case expects exactly one message, so those of the case before must not be counted.
        ClearLog();
        EXPECT_FALSE(natives::NativeHelper::InstallApk(c.source));
        EXPECT_EQ(ReadFile(installed), oldPackage);
        EXPECT_EQ(FilesInAppFolder(), std::vector<std::string>{"base.zpk"});
        EXPECT_FALSE(natives::Activity::restartRequested());
        EXPECT_FALSE(engine::FrameLoop::IsQuitRequested());
        Frame();
        EXPECT_EQ(Logged(kError, c.reason).size(), 1u);
    }

    // A folder the new file cannot be written into: nothing replaced either.
    engine::Application::SetPackagePath((temp / "nowhere" / "base.zpk").string());
    // The package itself is acceptable here, which leaves writing to the absent folder as the step
    // that fails.
    WriteFile(temp / "download.zpk", Package("com.zorv.installtest", "new"));
    EXPECT_FALSE(natives::NativeHelper::InstallApk((temp / "download.zpk").string()));
    EXPECT_FALSE(natives::Activity::restartRequested());
}

TEST_F(DeviceLayerTest, PhotosAreTakenFromTheFolderInTurnAndCopiedToTemp) {
    fs::create_directories(temp / "photos");
    WritePicture(temp / "photos" / "a.jpg", 8, 6);
    WritePicture(temp / "photos" / "b.png", 4, 4);
    WriteFile(temp / "photos" / "notes.txt", "not a picture");
    ChangeProfile([&](natives::DeviceProfile& p) { p.photosFolder = (temp / "photos").string(); });

    // Picking and taking draw from the same turn. With two pictures the three requests give the
    // first, the second and the first again; notes.txt is passed over, or the third answer would
    // not equal the first.
    natives::NativePhotoHelper::PickPhoto();
    natives::NativePhotoHelper::TakePhoto();
    natives::NativePhotoHelper::PickPhoto();
    Frame();
    ASSERT_EQ(photos.size(), 3u);
    const std::string tempFolder = natives::NativePhotoHelper::TempFolder();
    EXPECT_EQ(tempFolder, temp.str() + "/Temp");
    for (const auto& p : photos) {
        EXPECT_EQ(fs::path(p).parent_path().string(), tempFolder);
        // The copy keeps its file name, which is how the original is found for the comparison byte
        // by byte.
        EXPECT_EQ(ReadFile(p), ReadFile(temp / "photos" / fs::path(p).filename()));
    }
    EXPECT_NE(photos[0], photos[1]);
    EXPECT_EQ(photos[0], photos[2]);

    // A crop answers with a square JPEG within the size asked for.
    photos.clear();
    // The source is 8 by 6, so a square of 5 fits inside it and the result has exactly the size
    // asked for.
    natives::NativePhotoHelper::CropPhoto((temp / "photos" / "a.jpg").string(), 5, 5);
    Frame();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0], tempFolder + "/crop_a.jpg");
    std::string error;
    const auto cropped = engine::ImageFiles::LoadTexture(photos[0], engine::TextureFormat::RGB24, &error);
    ASSERT_TRUE(cropped) << error;
    EXPECT_EQ(cropped->width(), 5);
    EXPECT_EQ(cropped->height(), 5);
}

TEST_F(DeviceLayerTest, NothingToPickAnswersAnEmptyPathAndSaysWhy) {
    struct Case {
        std::string folder;
        std::string reason;
    } cases[] = {
        {"", "no photos folder is set"},
        {(temp / "absent").string(), "no pictures in"},
        {(temp / "empty").string(), "no pictures in"},
    };
    fs::create_directories(temp / "empty");
    // The folder "empty" does hold a file, but no picture, and must be answered like a folder that
    // is absent.
    WriteFile(temp / "empty" / "readme.txt", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ClearLog();
        photos.clear();
        ChangeProfile([&](natives::DeviceProfile& p) { p.photosFolder = c.folder; });
        natives::NativePhotoHelper::PickPhoto();
        Frame();
        // One answer with an empty path, not silence: whoever waits for the photo learns that
        // there is none.
        EXPECT_EQ(photos, std::vector<std::string>{""});
        EXPECT_EQ(Logged(kError, c.reason).size(), 1u);
    }
    photos.clear();
    natives::NativePhotoHelper::CropPhoto((temp / "absent.jpg").string(), 100, 100);
    // The first crop names a missing file; this one names a file that is no picture and asks for a
    // width of 0. Each gets its own empty answer and its own message.
    natives::NativePhotoHelper::CropPhoto((temp / "empty" / "readme.txt").string(), 0, 100);
    Frame();
    EXPECT_EQ(photos, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Logged(kError, "CropPhoto: ").size(), 2u);
}

TEST(DialogPromptTest, TerminalAnswersAreReadUntilOneIsUnderstood) {
    // `input` is all that the terminal delivers. No value in `answer` means that the input ended
    // before a line was understood, which differs from false, the cancel button. An empty `cancel`
    // stands for a dialog with one button.
    struct Case {
        std::string input;
        std::string cancel;
        std::optional<bool> answer;
    } cases[] = {
        {"y\n", "Cancel", true},
        {" YES \n", "Cancel", true},
        {"n\n", "Cancel", false},
        {"cancel\n", "Cancel", false},
        {"repair\n", "Later", true},  // the OK label itself
        {"maybe\n\nno\n", "Cancel", false},
        {"maybe\n", "Cancel", std::nullopt},
        {"", "Cancel", std::nullopt},
        {"\n", "", true},  // one button: any line is OK
    };
    // " YES " shows that spaces and case are ignored. In "maybe", blank, "no" the first two lines
    // are passed over and the third decides, giving false. A blank line counts as OK only when
    // there is no cancel button.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(natives::DialogPrompt::Ask(in, out, "Title", "Repair the client?", "Repair", c.cancel), c.answer);
        EXPECT_NE(out.str().find("Repair the client?"), std::string::npos);
    }
}

}  // namespace
