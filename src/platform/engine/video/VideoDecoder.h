#pragma once
// Inside the engine: one open video file, decoded frame by frame into a texture (libavformat,
// libavcodec, libswscale). The VideoPlayer owns one per opened address and drives it on the main
// thread; nothing here runs on a thread of its own (the codec decodes on the caller's thread).
//
// What it reads: the whole file, by ZipArchive::ReadPath, so a plain file and a file inside the
// package ("package!assets/...") open the same way and the demuxer never reaches the file system
// or the network itself; at most kMaxFileSize bytes. The first video stream is decoded; other
// streams are skipped.
//
// Frames come out in presentation order with their time in seconds from the start of the
// stream. A packet the codec refuses is skipped (a damaged frame); a read that fails before the
// end of the file is an error; the end of the data is the end, whether or not the container
// promised more (EndedEarly tells).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/Result.h"

namespace engine {

class Texture2D;

class VideoDecoder {
public:
    static constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;

    // The file at `path` (a plain path or an archive path); an error says why it is no video.
    static sys::Result<std::unique_ptr<VideoDecoder>> Open(const std::string& path);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int width() const;
    int height() const;
    // Seconds, as the container says (or as the stream says when the container does not); 0 when
    // neither knows.
    double duration() const;
    double frameRate() const;
    // Frames the stream says it holds; 0 when it does not say.
    int64_t frameCount() const;

    enum class Step { Frame, End };
    // Decodes up to the next frame. Frame: frameTime() is its time. End: no more frames.
    sys::Result<Step> Next();
    double frameTime() const;
    // Frames decoded since the start (or the last Rewind).
    int64_t framesDecoded() const;
    // True at the end when the last frame came well before the promised duration (a cut file).
    bool EndedEarly() const;

    // The last decoded frame into `texture` (resized to the video's size, RGBA32, bottom row first).
    bool CopyFrameTo(Texture2D& texture);
    // Back to the first frame.
    sys::Result<> Rewind();

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace engine
