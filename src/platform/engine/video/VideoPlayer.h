#pragma once
// VideoPlayer: plays a video file into a texture, one frame at a time, on the frame clock.
//
//   player->SetUrl("file:///data/files/intro.mp4");   // or a package path "x.zpk!assets/..."
//   player->loopPointReached.push_back([](VideoPlayer&) { ... });
//   player->Play();                                    // or playOnAwake and enabling it
//
// Addresses: "file://" + an absolute path, a plain path, or an archive path ("package!entry", as
// Package::EntryPath gives). Nothing else opens: the demuxer reads the one file from memory and
// never reaches the network or other files (see VideoDecoder.h).
//
// Clock: while playing, each Update adds the frame's game delta (Time::deltaTime) to time(); every
// frame whose time has come is decoded and written into texture() (targetTexture when set, else a
// texture of the player's own, the video's size, RGBA32), so whatever draws that texture (a
// RawImage, a material) shows the current frame. The first frame is in the texture when Play
// returns. When the last frame's time has passed and time() reaches length(), the end is reached:
// the loopPointReached handlers run; a looping player starts again from the first frame, any
// other stops (isPlaying false) and keeps the last frame in its texture.
//
// Failures are told to the errorReceived handlers and logged on the console ("VideoPlayer: ..."):
// an address that cannot be read or holds no video or no frame that decodes (the player does not
// play and its end is never reached), and a file that ends well before the length its container
// gives (played as far as it goes; its end is reached then). Without an address Play does nothing.
//
// Enabling the behaviour with playOnAwake plays; disabling it stops. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Texture2D;
class VideoDecoder;

class VideoPlayer : public Behaviour {
public:
    enum class VideoSource { VideoClip = 0, Url = 1 };
    using EventHandler = std::function<void(VideoPlayer& source)>;
    using ErrorEventHandler = std::function<void(VideoPlayer& source, const std::string& message)>;

    VideoPlayer();
    ~VideoPlayer() override;

    VideoSource source = VideoSource::Url;
    bool playOnAwake = true;
    bool isLooping = false;
    // Frames go here when set; else into a texture the player makes.
    std::shared_ptr<Texture2D> targetTexture;

    std::vector<EventHandler> loopPointReached;
    std::vector<ErrorEventHandler> errorReceived;

    const std::string& url() const { return url_; }
    // A new address stops what plays; the next Play opens it.
    void SetUrl(std::string url);

    // Opens the address (once) and plays from where it stands: the start, or where Pause left it.
    void Play();
    void Pause();
    // Stops, closes the file and goes back to the start.
    void Stop();

    bool isPlaying() const { return playing_; }
    bool isPrepared() const { return decoder_ != nullptr; }
    // Seconds played since the start (of this loop).
    double time() const { return time_; }
    // The video's length in seconds; 0 before it is prepared.
    double length() const { return length_; }
    // Index of the frame in the texture, -1 before the first.
    int64_t frame() const { return frame_; }
    // Frames the video holds (as its file says); 0 before it is prepared.
    uint64_t frameCount() const;
    int width() const;
    int height() const;
    // What the frames are written into: targetTexture, or the player's own (null before the
    // first Play without targetTexture).
    std::shared_ptr<Texture2D> texture() const { return targetTexture ? targetTexture : texture_; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    bool Prepare();
    // Decodes the next frame: it becomes the pending one, or the end is noted.
    void Fetch();
    // Shows every pending frame whose time has come, then reaches the end when it is due.
    void Advance();
    void ReachEnd(double end);
    void Fail(const std::string& why);

    std::string url_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::shared_ptr<Texture2D> texture_;
    bool playing_ = false;
    bool pending_ = false;  // the decoder holds a frame not shown yet
    double pendingTime_ = 0;
    double lastFrameTime_ = 0;
    double time_ = 0;
    double length_ = 0;
    int64_t frame_ = -1;
};

}  // namespace engine
