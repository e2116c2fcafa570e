/*
 * Checks and deciphers each message that arrives and hands its body to the dispatch callable, and
 * frames and enciphers the payloads that go out. Both directions work in _tempStream, so a
 * dispatch callable must be done with its payload before it calls SendBuffer. The key in use is a
 * bare pointer and length, aimed either at Rc4::key or at _ownKey.
 */
#include "net/LuaPBChannel.h"

#include <string>

#include "log/Debugger.h"
#include "net/Rc4.h"
#include "net/TCPClient.h"

namespace Base {

LuaPBChannel::LuaPBChannel(TCPClient* tcpClient, DispatchFn dispatch)
    : _tcpClient(tcpClient), _dispatch(std::move(dispatch)), _rc4Key(Rc4::key.data()), _rc4KeyLength(Rc4::keylen) {}

void LuaPBChannel::ResetKey() {
    _rc4Key = Rc4::key.data();
    _rc4KeyLength = Rc4::keylen;
}

// Compares addresses, not bytes: a script key with the same values as the default still answers
// false.
bool LuaPBChannel::UsesDefaultKey() const { return _rc4Key == Rc4::key.data(); }

bool LuaPBChannel::Handle(MemoryStream& stream) {
    const size_t n = stream.Length();
    if (n < 4) {
        Debugger::LogError("Invalid msg[len=" + std::to_string(n) + "]");
        return false;
    }
    stream.Seek(0);
    stream.Read(_tempBuf, 4);
    const uint32_t prefix = static_cast<uint32_t>(_tempBuf[0]) | static_cast<uint32_t>(_tempBuf[1]) << 8 |
                            static_cast<uint32_t>(_tempBuf[2]) << 16 | static_cast<uint32_t>(_tempBuf[3]) << 24;
    // The prefix counts itself, so a 10-byte body must come with a prefix of 14 in a stream of
    // exactly 14 bytes.
    if (prefix != n) {
        Debugger::LogError("msg lenth different");
        return false;
    }
    _tempStream.SetLength(0);
    _tempStream.Write(stream.Data() + 4, n - 4);
    uint8_t* body = _tempStream.Data();
    Rc4::rc4_go(body, body, n - 4, _rc4Key, _rc4KeyLength, 1);
    if (!_dispatch) {
        Debugger::LogError("DispatchServerMsg is not bound; message of " + std::to_string(n - 4) + " bytes dropped");
        return false;
    }
    _dispatch(body, n - 4);
    return true;
}

bool LuaPBChannel::SendBuffer(const uint8_t* payload, size_t length) {
    _tempStream.SetLength(0);
    _tempStream.Write(payload, length);
    // The index byte goes in before the enciphering and is covered by it; a 10-byte payload gives
    // an 11-byte body and a prefix of 15.
    _tempStream.WriteByte(_msgIndex);
    _msgIndex = static_cast<uint8_t>(_msgIndex + 1);
    uint8_t* body = _tempStream.Data();
    const size_t bodyLength = _tempStream.Length();
    Rc4::rc4_go(body, body, bodyLength, _rc4Key, _rc4KeyLength, 0);

    _serializeStream.SetLength(0);
    // Seek grows the emptied stream by four zero bytes, which hold the place of the prefix until
    // the body's length is written over them.
    _serializeStream.Seek(4);
    _serializeStream.Write(body, bodyLength);
    _serializeStream.Seek(0);
    _serializeStream.WriteUInt32LE(static_cast<uint32_t>(bodyLength + 4));
    if (!_tcpClient) return false;
    return _tcpClient->SendStream(_serializeStream);
}

bool LuaPBChannel::SetRc4Key(std::span<const int64_t> values) {
    std::vector<uint8_t> key;
    key.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0 || values[i] > 255) {
            Debugger::LogError("SetRc4Key: element " + std::to_string(i + 1) + " is not a byte value; key unchanged");
            return false;
        }
        key.push_back(static_cast<uint8_t>(values[i]));
    }
    return SetRc4Key(std::move(key));
}

bool LuaPBChannel::SetRc4Key(std::vector<uint8_t> key) {
    if (key.empty()) {
        Debugger::LogError("SetRc4Key: empty key refused; key unchanged");
        return false;
    }
    _ownKey = std::move(key);
    // The pointer must be taken after the move, because _ownKey then has other storage.
    _rc4Key = _ownKey.data();
    _rc4KeyLength = _ownKey.size();
    return true;
}

}  // namespace Base
