/*
 * Relays datagrams between a UDP client and the room handler registered at the time. Incoming ones
 * are length-checked in Handle before the lock is taken; outgoing ones go through Send to the
 * client. One recursive lock guards both pointers and stays held across the calls made through
 * them.
 */
#include "net/UDPMsgHandle.h"

#include <string>

#include "log/Debugger.h"
#include "net/RoomDatagram.h"
#include "net/UDPClient.h"

void UDPMsgHandle::SetHangle(Base::IUDPHandle* handler) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _msgHandle = handler;
}

void UDPMsgHandle::ClearHangle(Base::IUDPHandle* handler) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_msgHandle == handler) _msgHandle = nullptr;
}

void UDPMsgHandle::SetClient(Base::UDPClient* client) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _client = client;
}

void UDPMsgHandle::Send(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!_client) {
        Debugger::LogColor("FF0000FF", "send buffer fail!  The udpClient is null!");
        return;
    }
    // Called under the lock, so once SetClient returns, no other thread's Send is still using the
    // previous client.
    _client->Send(endpoint, bytes, length);
}

void UDPMsgHandle::Handle(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) {
    const Base::FrameCheck check = Base::CheckDatagramLength(bytes, length);
    // Every room message starts with its type byte after the length: fewer than 5 bytes carry none.
    if (check == Base::FrameCheck::TooShort || length < 5) {
        Debugger::LogError("UDP datagram of " + std::to_string(length) + " bytes from " + endpoint.ToString() +
                           " is too short for a room message");
        return;
    }
    if (check != Base::FrameCheck::Ok) return;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // The lock is recursive so that the handler can call Send or ClearHangle from here on the same
    // thread.
    if (_msgHandle) _msgHandle->Handle(endpoint, bytes, length);
}
