#include "platform/engine/video/VideoPlayer.h"

#include <algorithm>
#include <string_view>

#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/video/VideoDecoder.h"

namespace engine {

namespace {

constexpr std::string_view kFileScheme = "file://";
// Frame times and the frame clock are sums of different steps: a frame within this of the clock
// is due.
constexpr double kDueSlack = 1e-6;

// The path an address names, or empty for an address of another kind.
std::string PathOf(const std::string& url) {
    if (url.compare(0, kFileScheme.size(), kFileScheme) == 0) return url.substr(kFileScheme.size());
    if (url.find("://") != std::string::npos) return {};
    return url;
}

}  // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::SetUrl(std::string url) {
    if (url == url_) return;
    Stop();
    url_ = std::move(url);
}

uint64_t VideoPlayer::frameCount() const { return decoder_ ? static_cast<uint64_t>(decoder_->frameCount()) : 0; }
int VideoPlayer::width() const { return decoder_ ? decoder_->width() : 0; }
int VideoPlayer::height() const { return decoder_ ? decoder_->height() : 0; }

void VideoPlayer::Fail(const std::string& why) {
    Console::LogError("VideoPlayer: " + why);
    const std::vector<ErrorEventHandler> handlers = errorReceived;
    for (const ErrorEventHandler& handler : handlers) {
        if (handler) handler(*this, why);
    }
}

bool VideoPlayer::Prepare() {
    if (decoder_) return true;
    if (url_.empty()) return false;  // nothing to play yet: not a failure
    const std::string path = PathOf(url_);
    if (path.empty()) {
        Fail("cannot play " + url_ + ": only files can be played");
        return false;
    }
    auto opened = VideoDecoder::Open(path);
    if (!opened) {
        Fail("cannot play " + url_ + ": " + opened.message());
        return false;
    }
    decoder_ = std::move(opened.value());
    if (!targetTexture && !texture_) texture_ = Texture2D::Create(TextureFormat::RGBA32);
    length_ = decoder_->duration();
    time_ = 0;
    frame_ = -1;
    pending_ = false;
    lastFrameTime_ = 0;
    Fetch();
    return true;
}

void VideoPlayer::Fetch() {
    auto step = decoder_->Next();
    if (!step) {
        pending_ = false;
        Fail("cannot play " + url_ + ": " + step.message());
        return;
    }
    pending_ = step.value() == VideoDecoder::Step::Frame;
    if (pending_) pendingTime_ = decoder_->frameTime();
}

void VideoPlayer::Play() {
    if (playing_) return;
    if (!Prepare()) return;
    playing_ = true;
    Advance();
}

void VideoPlayer::Pause() { playing_ = false; }

void VideoPlayer::Stop() {
    playing_ = false;
    decoder_.reset();
    pending_ = false;
    time_ = 0;
    frame_ = -1;
}

void VideoPlayer::OnEnable() {
    if (playOnAwake) Play();
}

void VideoPlayer::OnDisable() { Stop(); }

void VideoPlayer::Update() {
    if (!playing_ || !decoder_) return;
    time_ += Time::deltaTime();
    Advance();
}

void VideoPlayer::Advance() {
    const std::shared_ptr<Texture2D> into = texture();
    while (decoder_ && pending_ && pendingTime_ <= time_ + kDueSlack) {
        if (into) decoder_->CopyFrameTo(*into);
        lastFrameTime_ = pendingTime_;
        ++frame_;
        Fetch();
    }
    if (!decoder_ || pending_) return;
    // The last frame stays up for one frame's interval, and the video lasts its length at least.
    const double interval = decoder_->frameRate() > 0 ? 1.0 / decoder_->frameRate() : 0;
    const double end = decoder_->EndedEarly() ? lastFrameTime_ + interval : std::max(length_, lastFrameTime_ + interval);
    if (time_ + kDueSlack >= end) ReachEnd(end);
}

void VideoPlayer::ReachEnd(double end) {
    if (frame_ < 0) {
        // Nothing to show and nothing to loop over.
        playing_ = false;
        Fail("cannot play " + url_ + ": it holds no frame that decodes");
        return;
    }
    if (decoder_->EndedEarly()) {
        Fail(url_ + " ends at " + std::to_string(lastFrameTime_) + " s of its " + std::to_string(length_) +
             " s (the file is cut short)");
    }
    const std::vector<EventHandler> handlers = loopPointReached;
    for (const EventHandler& handler : handlers) {
        if (handler) handler(*this);
    }
    if (!decoder_) return;  // a handler stopped or re-addressed the player
    if (!isLooping) {
        playing_ = false;
        return;
    }
    auto rewound = decoder_->Rewind();
    if (!rewound) {
        playing_ = false;
        Fail("cannot loop " + url_ + ": " + rewound.message());
        return;
    }
    // The next loop keeps what this frame ran past the end.
    time_ = std::max(0.0, time_ - end);
    frame_ = -1;
    Fetch();
    Advance();
}

}  // namespace engine
