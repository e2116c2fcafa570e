#pragma once
// What scripts reach of the network clients: Base.TCPClient (connect, close, state, the pump and
// raw sends), Base.UDPClient (start with the room-message handler, stop, datagram sends, its
// local endpoint), Base.IPEndPoint, Base.MemoryStream and UDPMsgHandle. The host object hands
// out its clients (GameClient.Instance.TcpClient, .UdpClient).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterNetApi(luabind::Environment& env);
// Adds RegisterNetApi to LuaManager's environment setups; later calls do nothing.
void InstallNetBindings();

}  // namespace Zorv::Lua
