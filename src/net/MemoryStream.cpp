/*
 * Implements the growable buffer that messages are built in and read from. Seek, SetLength, Write
 * and Overwrite get their storage through Reserve, which must run before _length grows because it
 * copies _length bytes out of the old block.
 */
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Base {

MemoryStream& MemoryStream::operator=(const MemoryStream& other) {
    if (this == &other) return *this;
    // With _length at 0, Reserve skips copying old bytes that are about to be replaced.
    _length = 0;
    _position = 0;
    Reserve(other._length);
    if (other._length > 0) std::memcpy(_buf.get(), other._buf.get(), other._length);
    _length = other._length;
    _position = other._position;
    return *this;
}

void MemoryStream::Reserve(size_t capacity) {
    if (capacity <= _capacity) return;
    // Growing by at least half spares repeated small writes a reallocation each: from 100, a
    // request for 101 gives 150 and one for 400 gives 400.
    const size_t grown = std::max(capacity, _capacity + _capacity / 2);
    std::unique_ptr<uint8_t[]> next(new uint8_t[grown]);
    if (_length > 0) std::memcpy(next.get(), _buf.get(), _length);
    _buf = std::move(next);
    _capacity = grown;
}

void MemoryStream::Seek(size_t position) {
    if (position > _length) SetLength(position);
    _position = position;
}

void MemoryStream::SetLength(size_t length) {
    if (length > _length) {
        Reserve(length);
        // Storage kept from a longer message may still hold its bytes, so the added range is
        // cleared.
        std::memset(_buf.get() + _length, 0, length - _length);
    }
    _length = length;
    _position = std::min(_position, length);
}

void MemoryStream::Write(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    // Only a write past the end changes the length: 4 bytes written at position 0 of a 15-byte
    // stream leave it at 15.
    if (_position + count > _length) {
        Reserve(_position + count);
        _length = _position + count;
    }
    std::memcpy(_buf.get() + _position, bytes, count);
    _position += count;
}

void MemoryStream::WriteUInt32LE(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Write(bytes, 4);
}

size_t MemoryStream::Read(uint8_t* out, size_t count) {
    const size_t n = std::min(count, _length - _position);
    if (n > 0) std::memcpy(out, _buf.get() + _position, n);
    _position += n;
    return n;
}

uint8_t* MemoryStream::Overwrite(size_t n) {
    Reserve(n);
    _length = n;
    _position = 0;
    return _buf.get();
}

}  // namespace Base
