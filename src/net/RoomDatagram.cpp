/*
 * Reads and writes little-endian integers and turns a received datagram into a RoomDatagram.
 * ParseRoomDatagram has CheckDatagramLength compare the length field with the real size, then
 * tests the size each type needs before it reads the payload, which starts at offset 5.
 */
#include "net/RoomDatagram.h"

#include <cstring>

namespace Base {

int32_t ReadInt32LE(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, since a promoted int shifted by 24 could
    // overflow. The bytes FE FF FF FF read as -2.
    const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

void WriteInt32LE(uint8_t* p, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

FrameCheck CheckDatagramLength(const uint8_t* bytes, size_t length) {
    if (length < 4) return FrameCheck::TooShort;
    const int32_t field = ReadInt32LE(bytes);
    // The sign is tested first because the cast would turn a negative field into a huge size.
    if (field < 0 || static_cast<size_t>(field) != length) return FrameCheck::WrongLength;
    return FrameCheck::Ok;
}

std::optional<RoomDatagram> ParseRoomDatagram(const uint8_t* bytes, size_t length) {
    if (CheckDatagramLength(bytes, length) != FrameCheck::Ok || length < 5) return std::nullopt;
    RoomDatagram d{bytes[4], 0, 0, 0.0};
    switch (static_cast<UDPMessageType>(d.type)) {
        case UDPMessageType::Handshake:
            if (length < 9) return std::nullopt;
            d.playerId = ReadInt32LE(bytes + 5);
            // A 13-byte handshake with 7 at offset 5 and 42 at offset 9 gives playerId 7 and
            // roomId 42.
            if (length >= 13) d.roomId = ReadInt32LE(bytes + 9);
            return d;
        case UDPMessageType::Ping:
            if (length < 13) return std::nullopt;
            std::memcpy(&d.pingTime, bytes + 5, 8);  // little-endian IEEE 754 on this host
            return d;
        case UDPMessageType::AACBuffer:
            if (length < 13) return std::nullopt;
            d.playerId = ReadInt32LE(bytes + 5);
            return d;
        case UDPMessageType::VoiceKey:
            if (length < 17) return std::nullopt;
            d.playerId = ReadInt32LE(bytes + 5);
            return d;
    }
    // A type byte that matches no case ends here.
    return std::nullopt;
}

}  // namespace Base
