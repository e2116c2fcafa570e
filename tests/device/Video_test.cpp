// The video player on the demo's bundled clip (3 s, 160 x 120, 25 frames a second), played on a
// hand-driven clock, and VideoAsset pointing it at a raw resource of the data folder or the package.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/VideoAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/video/VideoPlayer.h"
#include "resources/ResourceTestGame.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::VideoPlayer;
using testsupport::LogCapture;
using testsupport::LogSource;

// One step is 1/25 s, so 75 steps make up the clip's 3 s. The loop counts and expected times below
// are worked out from this value.
constexpr double kStep = 0.04;  // one frame of the clip per frame of the loop

std::string Clip() { return testsupport::ReadFile(ZORV_DEMO_VIDEO); }

// The stream is a temporary that closes at the end of this statement, so the bytes are written out
// before a player opens the file. Binary mode keeps them unchanged on platforms that translate
// line ends.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Passes the given length to the loop as the duration of this frame. Frame(0) runs the loop once
// without letting time pass.
void Frame(double seconds = kStep) { engine::FrameLoop::Instance().RunFrame(seconds); }

// What the test saw of one player.
struct Watch {
    int ends = 0;
    double endedAt = -1;  // time() when the first end was reached
    std::vector<std::string> errors;
};

// The handlers keep a reference to watch, so it must live for as long as the player can still
// raise them. Handlers are attached before the address is set and before Play, so an error told
// during either call is already recorded when this returns. Pass play = false to set more of the
// player up before starting it.
std::shared_ptr<VideoPlayer> Player(const std::string& url, Watch& watch, bool play = true) {
    auto object = engine::SceneObject::Create("Video");
    auto player = object->AddComponent<VideoPlayer>();
    player->playOnAwake = false;
    player->loopPointReached.push_back([&watch](VideoPlayer& p) {
        // The old value is tested, so the time is taken at the first end alone while later ends
        // still count.
        if (watch.ends++ == 0) watch.endedAt = p.time();
    });
    player->errorReceived.push_back([&watch](VideoPlayer&, const std::string& why) { watch.errors.push_back(why); });
    player->SetUrl(url);
    if (play) player->Play();
    return player;
}

// The clip's first frame as FFmpeg's own command decodes it: RGBA, top row first.
std::string ReferenceFirstFrame() {
    std::string out;
    // The single quotes keep a path with spaces in one piece, and FFmpeg's own messages are
    // dropped so that the output holds nothing but pixels.
    FILE* pipe = popen(("ffmpeg -v error -i '" + std::string(ZORV_DEMO_VIDEO) +
                        "' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    // One picture is 160 * 120 * 4 = 76800 bytes, more than the buffer, so it takes a read of
    // 65536 and another of 11264. A count of zero means the end of the output or an error; the
    // caller checks the total size.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is switched to manual before the first frame, so the times in these tests
        // depend on the steps given to Frame and not on how fast the machine is.
        engine::Clock::Instance().SetManual(true);
        Frame(0);
    }
    void TearDown() override {
        // The active scene is reached through a static call and outlives the fixture, so objects
        // left in it would run on in the next test. They go before the closing Frame(0), because a
        // handler's Watch has already left scope by now.
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects()) engine::Object::DestroyImmediate(root);
        Frame(0);
    }
    // GoogleTest builds a new fixture for each test and calls TearDown before destroying it, so
    // the players are gone while this directory object still exists.
    testsupport::TempDir dir;
};

TEST_F(VideoTest, TheClipPlaysFrameByFrameIntoAnUprightTextureAndEndsOnce) {
    Watch watch;
    auto player = Player("file://" + std::string(ZORV_DEMO_VIDEO), watch);
    ASSERT_TRUE(player->isPlaying()) << (watch.errors.empty() ? "" : watch.errors[0]);
    EXPECT_NEAR(player->length(), 3.0, 1e-6);
    EXPECT_EQ(player->frameCount(), 75u);
    const auto texture = player->texture();
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->width(), 160);
    ASSERT_EQ(texture->height(), 120);
    EXPECT_EQ(player->frame(), 0) << "the first frame is up when Play returns";

    // Pixel for pixel what FFmpeg decodes, with the rows turned to the texture's bottom-first order.
    const std::string reference = ReferenceFirstFrame();
    // Checked before the comparison, which indexes the reference up to its last byte.
    ASSERT_EQ(reference.size(), size_t{160} * 120 * 4) << "ffmpeg did not decode the clip";
    const std::vector<uint8_t> raw = texture->GetRawTextureData();
    int worst = 0;
    // A row is 640 bytes. Texture row 0 is compared with reference row 119, which starts at byte
    // 76160. The cast to uint8_t matters where char is signed: a channel of 200 would otherwise
    // read as -56 and differ by 256 from an equal one.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160 * 4; ++x)
            worst = std::max(worst, std::abs(raw[static_cast<size_t>(y) * 640 + x] -
                                             static_cast<uint8_t>(reference[static_cast<size_t>(119 - y) * 640 + x])));
    // The largest difference of a single channel may be 2 of 255, so the two colour conversions
    // need not round alike.
    EXPECT_LE(worst, 2);

    // Kept as the picture before playing. The same texture object is read again after the end, so
    // the player has to draw into it and not swap in another.
    const std::vector<uint8_t> first = raw;
    std::vector<int64_t> shown;
    // A hundred steps are 4 s, longer than the clip. The loop normally leaves through isPlaying(),
    // and the count bounds a player that never ends.
    for (int i = 0; i < 100 && player->isPlaying(); ++i) {
        Frame();
        shown.push_back(player->frame());
    }
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(watch.ends, 1);
    // The small allowance covers the rounding that builds up when many steps of 0.04 are added.
    EXPECT_GE(watch.endedAt, 3.0 - 1e-9) << "ended before the clip's length";
    EXPECT_LT(watch.endedAt, 3.0 + 2 * kStep);
    EXPECT_EQ(player->frame(), 74) << "every frame shown, the last one kept";
    // A difference of 0 passes too: a frame may stay up for two steps, but none may be left out.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i] - shown[i - 1], 1) << "a frame was skipped at " << i;
    EXPECT_NE(texture->GetRawTextureData(), first) << "the texture never changed";
    EXPECT_TRUE(watch.errors.empty());
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(watch.ends, 1) << "a stopped player ended again";
}

TEST_F(VideoTest, ALoopingPlayerStartsAgainAtEveryEndAndABigStepSkipsFrames) {
    Watch watch;
    // Not started yet, so that isLooping is set before Play.
    auto player = Player(ZORV_DEMO_VIDEO, watch, false);
    player->isLooping = true;
    player->Play();
    for (int i = 0; i < 160; ++i) Frame();  // 6.4 s
    // 6.4 s pass the clip's end at 3 s and at 6 s. The 0.4 s left over are the time in the third
    // round, and 0.4 * 25 is frame 10.
    EXPECT_EQ(watch.ends, 2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->time(), 0.4, 1e-6);
    EXPECT_EQ(player->frame(), 10);
    Frame(0.3);  // a slow frame: the frames it passed are decoded, only the last stays
    // 0.4 + 0.3 = 0.7 s, and 0.7 * 25 = 17.5, so frame 17 is the one showing.
    EXPECT_EQ(player->frame(), 17);
}

TEST_F(VideoTest, APackagedClipPlaysFromItsArchivePath) {
    std::string error;
    const std::string clip = Clip();
    const std::vector<uint8_t> zip = engine::ZipArchive::Write({{"assets/GameResources/Video/Clip.mp4",
                                                                 std::vector<uint8_t>(clip.begin(), clip.end())}},
                                                               &error);
    ASSERT_FALSE(zip.empty()) << error;
    Write(dir / "game.zpk", std::string(zip.begin(), zip.end()));
    Watch watch;
    // The address is the archive's path, an exclamation mark and the entry's name inside the
    // archive, which must match the name it was written under.
    auto player = Player((dir / "game.zpk").string() + "!assets/GameResources/Video/Clip.mp4", watch);
    EXPECT_TRUE(player->isPlaying()) << (watch.errors.empty() ? "" : watch.errors[0]);
    EXPECT_EQ(player->frameCount(), 75u);
}

TEST_F(VideoTest, MissingBrokenAndCutVideosAreToldAndNothingBlocks) {
    const std::string clip = Clip();
    Write(dir / "empty.mp4", "");
    Write(dir / "text.mp4", "this is not a video at all, only some words");
    // An MP4 can't be opened without its index, so this case needs a clip whose index lies within
    // the first two fifths of its bytes.
    Write(dir / "cut.mp4", clip.substr(0, clip.size() * 2 / 5));
    struct Case {
        const char* what;
        std::string url;
        const char* error;  // part of the error told
        bool plays;         // some frames show and the end is reached
    };
    const std::vector<Case> cases = {
        {"a missing file", "file://" + (dir / "missing.mp4").string(), "cannot play", false},
        {"an empty file", (dir / "empty.mp4").string(), "the file is empty", false},
        {"a file that is no video", (dir / "text.mp4").string(), "not a video", false},
        {"an address of the network", "http://127.0.0.1:9/clip.mp4", "only files can be played", false},
        {"a cut file", (dir / "cut.mp4").string(), "cut short", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so a line logged by an earlier case can't satisfy this
        // one's check.
        LogCapture console(LogSource::Console);
        Watch watch;
        auto player = Player(c.url, watch);
        // 4 s, enough to reach the end of the whole clip, so a player that is still waiting would
        // show up below.
        for (int i = 0; i < 100; ++i) Frame();
        // Exactly one error after a hundred frames: a failure is told once and not again on later
        // frames.
        ASSERT_EQ(watch.errors.size(), 1u);
        EXPECT_NE(watch.errors[0].find(c.error), std::string::npos) << watch.errors[0];
        EXPECT_TRUE(console.Has(LogCapture::kError, "VideoPlayer: ")) << "the failure was not logged";
        EXPECT_EQ(watch.ends, c.plays ? 1 : 0);
        EXPECT_FALSE(player->isPlaying());
        if (c.plays) {
            EXPECT_GT(player->frame(), 10);
            // The whole clip ends at 3 s, so an end before 2 s comes from the data running out.
            EXPECT_LT(watch.endedAt, 2.0) << "a cut file waited for the length it promised";
        } else {
            // Frame -1 means that no picture was ever shown.
            EXPECT_EQ(player->frame(), -1);
        }
        // The handlers refer to this round's watch, so the player must go before the round ends.
        engine::Object::DestroyImmediate(player->gameObject());
    }
}

class VideoAssetTest : public VideoTest {};

TEST_F(VideoAssetTest, TheVideoComesFromTheDataFolderOrThePackageAndItsEndReachesTheCallback) {
    testsupport::TestGame game;
    const testsupport::Resource video{"Video/Clip.mp4", Clip(), {}, Base::Unpackage, ".mp4"};
    Base::NewResourceDatas list;
    // The record's checksum is computed from the same bytes that are packaged below, so list and
    // file agree.
    testsupport::AddRecord(list, video, FileHelper::GetCrc(video.bytes));
    game.PackageFile(testsupport::FileName(video.name, video.suffix), video.bytes);
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
    game.Install();
    Base::ResourceManager::Instance().LoadStreamingResourceList();
    Base::ResourceManager::Instance().LoadResourceList();

    const std::string packaged = engine::Application::packagePath() + "!assets/GameResources/" +
                                 testsupport::FileName(video.name, video.suffix);
    EXPECT_EQ(VideoAsset::GetVideoPath(video.name), packaged);
    EXPECT_EQ(VideoAsset::GetVideoPath("Video/Unknown.mp4"), "");
    GoogleObbPath::SetAndroidVersion(18);
    EXPECT_EQ(VideoAsset::GetVideoPath(video.name), "") << "below API level 19 there is no video";
    GoogleObbPath::SetAndroidVersion(19);
    EXPECT_EQ(VideoAsset::GetVideoPath(video.name), packaged);
    // The version is static and would carry over into later tests. 0 isn't treated as lower than
    // 19: the loop below still gets the packaged address.
    GoogleObbPath::SetAndroidVersion(0);

    // Played from the package, with and without a callback.
    for (const bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback ? "with a callback" : "without a callback");
        auto object = engine::SceneObject::Create("Clip");
        auto player = object->AddComponent<VideoPlayer>();
        // Disabled before the asset is added, so the player can't start by itself while it has no
        // address.
        player->SetEnabled(false);
        auto asset = object->AddComponent<VideoAsset>();
        asset->videoName = video.name;
        int completed = 0;
        if (withCallback) asset->SetCompletedCallback([&completed] { ++completed; });
        Frame();  // Start: the player gets its address and, enabled again, plays by itself
        EXPECT_EQ(player->url(), packaged);
        EXPECT_TRUE(player->isPlaying());
        // 3.6 s, past the end of the 3 s clip.
        for (int i = 0; i < 90; ++i) Frame();
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(completed, withCallback ? 1 : 0);
        engine::Object::DestroyImmediate(object);
    }

    // The package still holds the clip, so this shows that a downloaded copy takes precedence over
    // the packaged one.
    game.Download(video);
    EXPECT_EQ(VideoAsset::GetVideoPath(video.name), "file://" + game.dataPath() + testsupport::FileName(video.name, video.suffix));
}

TEST_F(VideoAssetTest, WithoutAPlayerItDoesNothing) {
    auto object = engine::SceneObject::Create("NoPlayer");
    auto asset = object->AddComponent<VideoAsset>();
    asset->videoName = "Video/Clip.mp4";
    // Runs the asset's start with no player beside it; the check below expects it to have found
    // none.
    Frame();
    EXPECT_FALSE(asset->videoPlayer());
}

}  // namespace
