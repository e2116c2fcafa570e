#pragma once
// The voice service's wire format, shared by the SDK and the development server.
//
// One TCP connection per room stay or per voice-message request. Everything on it, voice included,
// is a frame:
//   u32 length (little-endian) of what follows, 1..kMaxFrameBytes
//   u8  type (FrameType)
//   body: the type's fields in order; u16/u32/i32 little-endian, text as u16 length + bytes,
//         byte strings as u32 length + bytes
// Voice frames ride the room's own connection rather than datagrams: the server knows the sender
// from the connection it authenticated, a member's voice and its room events stay in one order,
// and a room's end is the connection's end. On loopback and on a LAN the stream's head-of-line
// wait costs less than a 20 ms frame; the sender drops voice, never events, when its queue backs up.
//
// Room connection:   EnterRoom → EnterResult; then Endpoints, VoiceFrame from the server and
//                    MicFrame from the client, both ways at any time; ExitRoom → ExitResult, then
//                    the server closes. A failed EnterResult is followed by the close.
// Message request:   Upload → UploadResult, Download → DownloadResult, SpeechToText →
//                    SpeechResult, each on a connection of its own that the server then closes.
// A frame the server cannot read is answered with Refused and the connection closed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace voice::wire {

inline constexpr uint32_t kMaxFrameBytes = 24u << 20;  // a voice message at the store's limit fits
inline constexpr size_t kHeaderBytes = 4;

enum class FrameType : uint8_t {
    EnterRoom = 1,       // bytes auth, text room, text user
    EnterResult = 2,     // i32 code, text reason
    ExitRoom = 3,        // nothing
    ExitResult = 4,      // i32 code
    Endpoints = 5,       // i32 event, u32 count, count × text user
    MicFrame = 6,        // bytes opus packet
    VoiceFrame = 7,      // text user, bytes opus packet
    Upload = 8,          // bytes auth, bytes file
    UploadResult = 9,    // i32 code, text file ID
    Download = 10,       // bytes auth, text file ID
    DownloadResult = 11, // i32 code, bytes file
    SpeechToText = 12,   // bytes auth, text file ID
    SpeechResult = 13,   // i32 code, text words
    Refused = 14,        // i32 code, text reason
};

// Endpoints events.
inline constexpr int kEndpointsEntered = 1;  // the users came into the room (or were there already)
inline constexpr int kEndpointsLeft = 2;     // the users left it

struct Frame {
    FrameType type{};
    std::vector<uint8_t> body;
};

// Builds a frame's bytes: the header, then fields appended in order.
class FrameWriter {
public:
    explicit FrameWriter(FrameType type);
    FrameWriter& U32(uint32_t v);
    FrameWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    FrameWriter& Text(const std::string& text);  // cut at 65535 bytes
    FrameWriter& Bytes(std::span<const uint8_t> bytes);
    // The finished frame, length filled in; the writer is empty afterwards.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> bytes_;
};

// Reads a body's fields in order; any read past the end makes ok() false for good.
class BodyReader {
public:
    explicit BodyReader(std::span<const uint8_t> body) : body_(body) {}
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::string Text();
    std::vector<uint8_t> Bytes();
    // Every field read and nothing left over.
    bool Done() const { return ok_ && at_ == body_.size(); }
    bool ok() const { return ok_; }

private:
    bool Need(size_t n);
    std::span<const uint8_t> body_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Cuts frames out of a byte stream as it arrives.
class FrameCutter {
public:
    void Append(std::span<const uint8_t> bytes);
    // The next whole frame; nothing when more bytes are needed. A length of 0 or over
    // kMaxFrameBytes makes broken() true and yields nothing more.
    std::optional<Frame> Next();
    bool broken() const { return broken_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace voice::wire
