#pragma once
// Base::IPBChannel: what the TCP client hands each complete message to.
#include "net/MemoryStream.h"

namespace Base {

class IPBChannel {
public:
    virtual ~IPBChannel() = default;
    // One complete message, its 4-byte length prefix included, positioned at 0.
    virtual bool Handle(MemoryStream& stream) = 0;
    // Back to the default cipher key (every connect).
    virtual void ResetKey() = 0;
};

}  // namespace Base
