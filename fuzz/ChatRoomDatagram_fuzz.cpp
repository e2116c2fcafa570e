// Datagrams from the room server into a joined sing room (the chat room's handler and the voice
// keys beyond it) with one member playing: any bytes, as they arrive and with their length field
// made to match, so that most inputs pass the transport's check and reach the room.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/UDPMsgHandle.h"
#include "platform/engine/core/Console.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/sing/SingRoom.h"

namespace {

struct JoinedRoom {
    SingRoom room;
    std::shared_ptr<AACUdpPlayer> member;
    JoinedRoom() {
        room.SetOutput(mixer::OutputType::NoSoundNrt);
        room.Init("127.0.0.1", 9, 42, {});
        member = room.PlayerEnterRoom(7);
        if (member) member->Play();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    static JoinedRoom joined;
    const Base::IPEndPoint from{};
    UDPMsgHandle::Instance().Handle(from, data, size);
    if (size >= 4) {
        std::vector<uint8_t> framed(data, data + size);
        const auto length = static_cast<int32_t>(size);
        std::memcpy(framed.data(), &length, 4);
        UDPMsgHandle::Instance().Handle(from, framed.data(), framed.size());
    }
    // Reading the keys walks and trims what the datagrams stored.
    joined.room.GetPlayerVoiceKey(7, static_cast<float>(size));
    if (joined.member && joined.member->ReceiveCount() > 60) {
        joined.member->Stop();
        joined.member->Play();
    }
    return 0;
}
