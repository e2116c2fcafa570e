#pragma once
// MemoryStream: a growable byte buffer with a position, reused across messages.
//
// Invariant: Position() <= Length() <= capacity. Writes at the position overwrite and extend;
// SetLength(0) empties the stream but keeps its storage, so a reused stream stops allocating once
// it has grown to the largest message seen.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Base {

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(size_t capacity) { Reserve(capacity); }
    MemoryStream(const MemoryStream& other) { *this = other; }
    MemoryStream& operator=(const MemoryStream& other);
    MemoryStream(MemoryStream&&) noexcept = default;
    MemoryStream& operator=(MemoryStream&&) noexcept = default;

    const uint8_t* Data() const { return _buf.get(); }
    uint8_t* Data() { return _buf.get(); }
    size_t Length() const { return _length; }
    size_t Position() const { return _position; }
    // Moves the position; past the end the stream grows with zero bytes.
    void Seek(size_t position);
    // Shrinking also pulls the position back to the new end.
    void SetLength(size_t length);

    void Write(const uint8_t* bytes, size_t count);
    void WriteByte(uint8_t value) { Write(&value, 1); }
    // Four little-endian bytes at the current position.
    void WriteUInt32LE(uint32_t value);
    // Reads up to count bytes from the position; returns how many were read.
    size_t Read(uint8_t* out, size_t count);
    // Length n at position 0 with unspecified content, for a caller that fills all n bytes at once.
    uint8_t* Overwrite(size_t n);

private:
    void Reserve(size_t capacity);

    std::unique_ptr<uint8_t[]> _buf;
    size_t _capacity = 0;
    size_t _length = 0;
    size_t _position = 0;
};

}  // namespace Base
