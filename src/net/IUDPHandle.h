#pragma once
// Base::IUDPHandle: receiver of datagrams, called on the UDP receive thread.
#include <cstddef>
#include <cstdint>

#include "net/IPEndPoint.h"

namespace Base {

class IUDPHandle {
public:
    virtual ~IUDPHandle() = default;
    virtual void Handle(const IPEndPoint& endpoint, const uint8_t* bytes, size_t length) = 0;
};

}  // namespace Base
