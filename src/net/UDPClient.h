#pragma once
// Base::UDPClient: the client's one datagram socket, used by the voice rooms.
//
// A receive thread of its own waits on the socket (10 ms at a time, so Stop is seen within one
// pass) and hands every datagram, in arrival order, to the handler given to Start, on that
// thread. Send may be called from any thread. Stop joins the receive thread before the socket is
// closed, so the thread never reads a closed or reused descriptor.
//
// Without an address to bind, the socket is a dual-stack IPv6 socket (IPv4 peers appear as
// themselves, not as mapped addresses); where IPv6 is unavailable it is an IPv4 socket.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "net/IPEndPoint.h"

namespace Base {

class IUDPHandle;

class UDPClient {
public:
    static constexpr size_t kBufferSize = 65536;

    UDPClient();
    // Binds to ip:port at Start (port 0: any). An address that does not parse makes Start fail.
    UDPClient(const std::string& ip, int port);
    ~UDPClient();
    UDPClient(const UDPClient&) = delete;
    UDPClient& operator=(const UDPClient&) = delete;

    bool Start(IUDPHandle* handler);
    // Not from inside the handler.
    void Stop();
    void Send(const IPEndPoint& target, const uint8_t* bytes, size_t length);

    bool IsReceiving() const { return _isReceive.load(std::memory_order_acquire); }
    // The bound address and port while started.
    std::optional<IPEndPoint> LocalEndPoint() const;

private:
    void ReceiveLoop(int fd);

    std::optional<IPEndPoint> _SelfIp;
    bool _selfIpInvalid = false;
    IUDPHandle* _hander = nullptr;
    std::atomic<bool> _isReceive{false};
    mutable std::shared_mutex _socketLock;  // Send (shared) against Start/Stop (exclusive)
    int _udpClient = -1;
    std::thread _receiver;
    std::unique_ptr<uint8_t[]> _recvBuffer;
};

}  // namespace Base
