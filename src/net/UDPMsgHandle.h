#pragma once
// UDPMsgHandle: the process-wide datagram handler the host object gives its UDP client.
//
// It passes on only datagrams whose 4-byte length field equals their size, to whichever room
// handler is registered at that moment; everything else is dropped (a datagram too short to hold
// a length and a type byte with an error in the log). Handle runs on the UDP receive thread. Registering waits
// for a call in progress to end, so a room that has unregistered is never called again and may
// be destroyed; a room may unregister itself from inside its own Handle.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/Singleton.h"
#include "net/IUDPHandle.h"

namespace Base {
class UDPClient;
}

class UDPMsgHandle final : public Base::IUDPHandle, public Base::Singleton<UDPMsgHandle> {
public:
    UDPMsgHandle() = default;

    // Null unregisters.
    void SetHangle(Base::IUDPHandle* handler);
    // Unregisters handler only while it is the registered one, so that a room leaving never
    // unregisters a room that registered after it.
    void ClearHangle(Base::IUDPHandle* handler);
    // The host object's client, through which Send goes (null when it stops it).
    void SetClient(Base::UDPClient* client);

    void Send(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length);
    void Handle(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) override;

private:
    std::recursive_mutex _lock;
    Base::IUDPHandle* _msgHandle = nullptr;
    Base::UDPClient* _client = nullptr;
};
