/*
 * Encodes and decodes frames in memory, without touching a socket. FrameWriter reserves the
 * header, appends the type and fields, and fills in the length last, when it is known. On the
 * receiving side bytes go in through FrameCutter::Append, Next is called until it yields nothing,
 * and a BodyReader takes the fields out of each body in the order they were written. Failure is
 * permanent on both reading classes: once broken_ is set or ok_ cleared, no later call yields
 * data.
 */
#include "platform/voice/Wire.h"

#include <algorithm>
#include <cstring>

namespace voice::wire {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

FrameWriter::FrameWriter(FrameType type) {
    bytes_.resize(kHeaderBytes);
    bytes_.push_back(static_cast<uint8_t>(type));
}

FrameWriter& FrameWriter::U32(uint32_t v) {
    PutU32(bytes_, v);
    return *this;
}

FrameWriter& FrameWriter::Text(const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xffff);
    bytes_.push_back(static_cast<uint8_t>(n));
    bytes_.push_back(static_cast<uint8_t>(n >> 8));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    return *this;
}

FrameWriter& FrameWriter::Bytes(std::span<const uint8_t> bytes) {
    PutU32(bytes_, static_cast<uint32_t>(bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> FrameWriter::Finish() {
    // The length counts the type byte and the body but not the header: an ExitRoom frame is the
    // bytes 1 0 0 0 3. Finish may be called once per writer, since only the constructor lays down
    // the header and type.
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - kHeaderBytes);
    for (int i = 0; i < 4; ++i) bytes_[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return std::move(bytes_);
}

bool BodyReader::Need(size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap, and a length from the wire is
    // never added to at_ before it has been checked.
    if (!ok_ || body_.size() - at_ < n) ok_ = false;
    return ok_;
}

uint32_t BodyReader::U32() {
    if (!Need(4)) return 0;
    const uint32_t v = GetU32(body_.data() + at_);
    at_ += 4;
    return v;
}

std::string BodyReader::Text() {
    if (!Need(2)) return {};
    const size_t n = static_cast<size_t>(body_[at_]) | static_cast<size_t>(body_[at_ + 1]) << 8;
    at_ += 2;
    if (!Need(n)) return {};
    std::string text(reinterpret_cast<const char*>(body_.data() + at_), n);
    at_ += n;
    return text;
}

std::vector<uint8_t> BodyReader::Bytes() {
    const uint32_t n = U32();
    // If U32 failed, n is 0, but Need still returns false because ok_ stays cleared. The check
    // also comes before the vector is sized from n.
    if (!Need(n)) return {};
    std::vector<uint8_t> bytes(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                               body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return bytes;
}

void FrameCutter::Append(std::span<const uint8_t> bytes) {
    if (broken_) return;
    // Drop what was consumed before growing, so the buffer holds at most one frame and a bit.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        // Waiting until at least half the buffer is consumed means an erase moves no more bytes
        // than it drops: with 600 of 1000 used up, 400 move.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameCutter::Next() {
    if (broken_ || buffer_.size() - start_ < kHeaderBytes) return std::nullopt;
    const uint32_t length = GetU32(buffer_.data() + start_);
    // The type byte is counted, so 0 cannot be a frame. After a bad length there is no telling
    // where the next frame starts, so the cutter gives up for good.
    if (length == 0 || length > kMaxFrameBytes) {
        broken_ = true;
        return std::nullopt;
    }
    // Nothing has been consumed yet, so a later call reads the same header again with more bytes
    // behind it.
    if (buffer_.size() - start_ - kHeaderBytes < length) return std::nullopt;
    Frame frame;
    frame.type = static_cast<FrameType>(buffer_[start_ + kHeaderBytes]);
    const auto bodyStart = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kHeaderBytes + 1);
    // length includes the type byte already taken: a length of 5 leaves 4 bytes of body.
    frame.body.assign(bodyStart, bodyStart + static_cast<std::ptrdiff_t>(length - 1));
    start_ += kHeaderBytes + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

}  // namespace voice::wire
