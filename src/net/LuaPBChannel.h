#pragma once
// Base::LuaPBChannel: the client's message channel between the TCP stream and the scripts.
//
// Wire form, both directions: 4-byte little-endian total length (itself included), then the body
// enciphered with RC4 from a freshly keyed state. A client body is the payload followed by one
// index byte (0, 1, ... 255, 0, ...); a server body is the payload alone.
//
// This layer knows nothing of scripts: the host object injects the dispatch callable, which it
// wires to the scripts' "DispatchServerMsg". The payload pointer is valid during the call only.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "net/IPBChannel.h"
#include "net/MemoryStream.h"

namespace Base {

class TCPClient;

class LuaPBChannel final : public IPBChannel {
public:
    using DispatchFn = std::function<void(const uint8_t* payload, size_t length)>;

    explicit LuaPBChannel(TCPClient* tcpClient, DispatchFn dispatch = {});

    void SetDispatch(DispatchFn dispatch) { _dispatch = std::move(dispatch); }

    bool Handle(MemoryStream& stream) override;
    void ResetKey() override;

    bool SendBuffer(const uint8_t* payload, size_t length);
    bool SendBuffer(std::span<const uint8_t> payload) { return SendBuffer(payload.data(), payload.size()); }

    // The scripts' key, element i of their array becoming byte i. Values outside 0..255 or an empty
    // array are refused (logged, false) and the key in use stays.
    bool SetRc4Key(std::span<const int64_t> values);
    bool SetRc4Key(std::vector<uint8_t> key);

    std::span<const uint8_t> Key() const { return {_rc4Key, _rc4KeyLength}; }
    bool UsesDefaultKey() const;
    uint8_t MsgIndex() const { return _msgIndex; }

private:
    TCPClient* _tcpClient;
    DispatchFn _dispatch;
    MemoryStream _serializeStream;
    MemoryStream _tempStream;
    uint8_t _tempBuf[4] = {0, 0, 0, 0};
    std::vector<uint8_t> _ownKey;     // storage of a key the scripts set
    const uint8_t* _rc4Key;           // the default key itself, or _ownKey
    size_t _rc4KeyLength;
    uint8_t _msgIndex = 0;
};

}  // namespace Base
