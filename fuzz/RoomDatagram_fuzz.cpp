// Datagrams from the network, through the client's transport check and the room server's parser.
#include <cstdint>

#include "net/IUDPHandle.h"
#include "net/RoomDatagram.h"
#include "net/UDPMsgHandle.h"
#include "platform/engine/core/Console.h"

namespace {

// The check the transport promises its room handler: the length field equals the size.
class CheckingRoom final : public Base::IUDPHandle {
public:
    void Handle(const Base::IPEndPoint&, const uint8_t* bytes, size_t length) override {
        if (length < 5 || Base::ReadInt32LE(bytes) != static_cast<int32_t>(length)) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    static CheckingRoom room;
    static UDPMsgHandle handle;
    handle.SetHangle(&room);
    handle.Handle(Base::IPEndPoint{}, data, size);
    if (const auto d = Base::ParseRoomDatagram(data, size)) {
        if (size < 9 && d->type != static_cast<uint8_t>(Base::UDPMessageType::Handshake)) __builtin_trap();
    }
    return 0;
}
