/*
 * Runs three parts one after another on the main thread, each driving the frame loop itself until
 * a callback or a poll says it is finished. A part writes its summary text into the shared result
 * or adds a problem, and a failed part does not stop the next. Game time moves by a fixed step per
 * frame while the limits are measured in real time, so RunDemoMedia must switch the clock to
 * manual before the first part and back after the last.
 */
#include "app/demo/DemoMedia.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "device/GPSData.h"
#include "device/UploadFile.h"
#include "device/VideoAsset.h"
#include "launch/LocationWiring.h"
#include "launch/natives/DeviceProfile.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/video/VideoPlayer.h"

namespace fs = std::filesystem;

namespace {

// Game time per frame, whatever the frame takes in real time: 30 frames are one game second.
constexpr double kFrameSeconds = 1.0 / 30;
// Real time, for each wait by itself, so three stuck parts could take about 90 s together.
constexpr auto kPartLimit = std::chrono::seconds(30);
constexpr const char* kPosition = "51.4779,-0.0015";
constexpr const char* kVideoName = "Video/DemoClip.mp4";
constexpr int kUserSerial = 1001;

// The behaviour GPSData runs its update routine on, the host object being gone after the run.
class DemoRoutineHost : public engine::Behaviour {};

// Frames on the manual clock until done holds; false when the real-time limit passed first.
bool FramesUntil(const std::function<bool()>& done) {
    // The condition is tested before the time and before each frame: one that already holds runs
    // no frame, and one that comes true in the last frame still counts even if the limit has just
    // passed.
    const auto until = std::chrono::steady_clock::now() + kPartLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        engine::FrameLoop::Instance().RunFrame(kFrameSeconds);
    }
    return true;
}

// A 2000 x 1500 picture with bands of colour and a disc, as a photo the player picked.
std::string MakePicture(const std::string& workDir) {
    // The disc has a radius of 400 pixels around (1000, 750). Outside it red grows from 0 to 254
    // across the width, and green steps up every 150 rows: row 0 gives 60, row 1499 gives 60 + 9 *
    // 19 = 231, so both stay within a byte.
    constexpr int w = 2000, h = 1500;
    auto texture = engine::Texture2D::Create(w, h, engine::TextureFormat::RGB24);
    if (!texture) return {};
    std::vector<engine::Color32> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            const bool disc = dx * dx + dy * dy < 400.0 * 400.0;
            pixels[static_cast<size_t>(y) * w + x] =
                disc ? engine::Color32{250, 210, 40, 255}
                     : engine::Color32{static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(60 + (y / 150) * 19), 160, 255};
        }
    }
    texture->SetPixels32(pixels);
    const std::vector<uint8_t> jpg = texture->EncodeToJPG();
    const fs::path path = fs::path(workDir) / "media" / "photo.jpg";
    // The error code is not looked at: without the folder the file does not open, and the stream
    // check below returns the empty path that Upload reports.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpg.data()), static_cast<std::streamsize>(jpg.size()));
    return out ? path.string() : std::string();
}

// The quotes tell an empty string ("") from a value that was not sent (none).
std::string Text(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }

void Upload(const std::string& url, const std::string& workDir, DemoMediaResult& result) {
    const std::string picture = MakePicture(workDir);
    if (picture.empty()) {
        result.problems.push_back("the upload: could not make the picture");
        return;
    }
    std::optional<UploadFileResult> answer;
    float lastProgress = 0;
    std::shared_ptr<UploadFile> upload =
        UploadFile::UploadImgFile(kUserSerial, url, picture, [&answer](const UploadFileResult& r) { answer = r; });
    if (!upload) {
        result.problems.push_back("the upload: nothing was sent for " + picture);
        return;
    }
    if (!FramesUntil([&] {
            // Progress is read only while there is no answer, so the summary shows the last value
            // seen before the end.
            if (!answer) lastProgress = upload->progress();
            return answer.has_value();
        })) {
        result.problems.push_back("the upload: no answer within " + std::to_string(kPartLimit.count()) + " s");
        return;
    }
    char line[512];
    std::snprintf(line, sizeof line, "success %s, id %d, url %s, md5 %s, info %s (progress %.2f before the end)",
                  answer->success ? "true" : "false", answer->id, Text(answer->url).c_str(), Text(answer->md5).c_str(),
                  Text(answer->info).c_str(), lastProgress);
    // Stored before success is checked, so a refused upload still shows the server's answer in the
    // summary.
    result.upload = line;
    if (!answer->success) result.problems.push_back("the upload failed: " + result.upload);
}

void Position(DemoMediaResult& result) {
    // Starts from the current profile and replaces only the location, so its other settings stay
    // as they were.
    natives::DeviceProfile profile = natives::DeviceProfile::Current();
    profile.location = *natives::LocationSource::Parse(kPosition);
    natives::DeviceProfile::Set(profile);
    WireLocation();
    const std::shared_ptr<engine::SceneObject> holder = engine::SceneObject::Create("DemoLocation");
    std::shared_ptr<DemoRoutineHost> host = holder->AddComponent<DemoRoutineHost>();
    GPSData& gps = GPSData::Instance();
    gps.SetRoutineHost([host]() -> engine::Behaviour* { return host.get(); });
    gps.StartGPS();
    float x = NAN, y = NAN;
    // GetGPSPosition is polled once before each frame and fills x and y when it returns true; they
    // are printed only in that case.
    const bool found = FramesUntil([&] { return gps.GetGPSPosition(x, y); });
    gps.StopGPS();
    // The lambda owns a reference to the host, so it is taken back from GPSData before the holder
    // is destroyed.
    gps.SetRoutineHost({});
    engine::Object::DestroyImmediate(holder);
    if (!found) {
        result.problems.push_back("the position: GPSData gave none");
        return;
    }
    char line[128];
    // The position text has latitude first, but GetGPSPosition gives longitude in x and latitude
    // in y, hence the swapped arguments.
    std::snprintf(line, sizeof line, "N:%.4f E:%.4f", y, x);
    result.position = line;
}

void Video(DemoMediaResult& result) {
    const std::string address = VideoAsset::GetVideoPath(kVideoName);
    const std::shared_ptr<engine::SceneObject> holder = engine::SceneObject::Create("DemoVideo");
    std::shared_ptr<engine::VideoPlayer> player = holder->AddComponent<engine::VideoPlayer>();
    std::shared_ptr<VideoAsset> asset = holder->AddComponent<VideoAsset>();
    asset->videoName = kVideoName;
    bool ended = false;
    std::string error;
    // Both callbacks write to locals of this function, so the holder is destroyed before it
    // returns, on failure too.
    player->errorReceived.push_back([&error](engine::VideoPlayer&, const std::string& why) { error = why; });
    asset->SetCompletedCallback([&ended] { ended = true; });
    const auto started = std::chrono::steady_clock::now();
    int frames = 0;
    const bool done = FramesUntil([&] {
        ++frames;
        // An error ends the wait at once instead of using up the whole limit; the check below then
        // tells it from a normal end.
        return ended || !error.empty();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!done || !ended) {
        result.problems.push_back("the video " + std::string(kVideoName) + " did not play to its end" +
                                  (error.empty() ? std::string() : ": " + error));
    } else {
        char line[640];
        // frame() counts from 0, so the number of frames is one more. The wait's condition runs
        // once more than the frame loop does: after 90 frames it has been called 91 times, hence
        // frames - 1.
        std::snprintf(line, sizeof line,
                      "%s played to its end: %lld frames of %d x %d, %.2f s of video over %d frames of 1/30 s on the "
                      "frame clock (%.3f s of real time), from %s",
                      kVideoName, static_cast<long long>(player->frame() + 1), player->width(), player->height(),
                      player->length(), frames - 1, seconds, address.c_str());
        result.video = line;
    }
    engine::Object::DestroyImmediate(holder);
}

}  // namespace

DemoMediaResult RunDemoMedia(const std::string& uploadUrl, const std::string& workDir) {
    DemoMediaResult result;
    std::printf("zorv demo: uploading a picture, asking for the position, playing the bundled video\n");
    // All three parts count on the fixed step, so this comes before the first of them.
    engine::Clock::Instance().SetManual(true);
    Upload(uploadUrl, workDir, result);
    Position(result);
    Video(result);
    engine::FrameLoop::Instance().RunFrame(kFrameSeconds);  // the upload's object goes at a frame's end
    engine::Clock::Instance().SetManual(false);
    return result;
}

void PrintDemoMedia(const DemoMediaResult& result) {
    // A dash stands for a part that left no text; its reason follows in the FAILED lines.
    std::printf("  upload answer:  %s\n", result.upload.empty() ? "-" : result.upload.c_str());
    std::printf("  position:       %s\n", result.position.empty() ? "-" : result.position.c_str());
    std::printf("  video:          %s\n", result.video.empty() ? "-" : result.video.c_str());
    for (const std::string& problem : result.problems) std::printf("zorv demo: FAILED: the media step: %s\n", problem.c_str());
}
