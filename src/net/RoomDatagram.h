#pragma once
// Room datagrams: 4-byte little-endian signed total length (itself included), a type byte, then
// the payload of the type. Shared by the client's transport check and the development room server.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Base {

enum class UDPMessageType : uint8_t { Handshake = 0, Ping = 1, AACBuffer = 2, VoiceKey = 3 };

// Why a datagram was refused; Ok when its length field equals its size.
enum class FrameCheck { Ok, TooShort, WrongLength };
FrameCheck CheckDatagramLength(const uint8_t* bytes, size_t length);

int32_t ReadInt32LE(const uint8_t* p);
void WriteInt32LE(uint8_t* p, int32_t value);

struct RoomDatagram {
    uint8_t type;
    int32_t playerId;  // handshake, AAC frame and voice key; 0 otherwise
    int32_t roomId;    // handshake only: the room to join (0 when the datagram carries none)
    double pingTime;   // ping only
};

// A framed datagram of a type the room server understands with the payload that type needs:
// handshake >= 9 bytes (room ID at offset 9 when >= 13), ping >= 13, AAC frame >= 13, voice key
// >= 17. Nothing for anything else.
std::optional<RoomDatagram> ParseRoomDatagram(const uint8_t* bytes, size_t length);

}  // namespace Base
