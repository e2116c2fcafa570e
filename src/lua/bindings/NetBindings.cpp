/*
 * Gives scripts the network clients, endpoints, the byte stream and the message channel. The free
 * functions adapt the C++ calls to what a script can pass: they check lengths and positions, turn
 * enums into integers, and turn some failures into exceptions that reach the script as errors.
 * RegisterNetApi binds them beside directly bound members, and InstallNetBindings queues that
 * setup with LuaManager.
 */
#include "lua/bindings/NetBindings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/LuaManager.h"
#include "net/IPEndPoint.h"
#include "net/LuaPBChannel.h"
#include "net/NetworkHelper.h"
#include "net/MemoryStream.h"
#include "net/TCPClient.h"
#include "net/UDPClient.h"
#include "net/UDPMsgHandle.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

using Base::IPEndPoint;
using Base::MemoryStream;
using Base::TCPClient;
using Base::UDPClient;

// A failed connect reaches the script as an error carrying the reason.
bool Connect(TCPClient& client, const std::string& serverIp, int port) {
    // A script sees either true or an error, never false. The text joins host, port and the
    // client's LastError, which is read straight after the failed call.
    if (!client.Connect(serverIp, port))
        throw std::runtime_error("Connect " + serverIp + ":" + std::to_string(port) + ": " + client.LastError());
    return true;
}
// The number matches the values in the State enum registered for TCPClient below.
int StateOf(const TCPClient& client) { return static_cast<int>(client.GetState()); }
std::string StateNameOf(const TCPClient& client) { return TCPClient::StateName(client.GetState()); }
// The counter is read with load() and written with store(), so it cannot be bound as a plain data
// member; these two functions form its getter and setter.
int TryCount(const TCPClient& client) { return client.TryCountOfRecvBufferFull.load(); }
void SetTryCount(TCPClient& client, int count) { client.TryCountOfRecvBufferFull.store(count); }

// An address that does not parse becomes an error naming the input, so a script that gets a value
// back has a valid endpoint and need not test for nil.
IPEndPoint Endpoint(const std::string& ip, int port) {
    const std::optional<IPEndPoint> e = IPEndPoint::Parse(ip, port);
    if (!e) throw std::invalid_argument("no endpoint " + ip + ":" + std::to_string(port));
    return *e;
}

// The first `length` bytes of a script's bytes; a length past them is refused.
const uint8_t* Prefix(const std::vector<uint8_t>& bytes, int length, const char* function) {
    // The sign is tested before the cast, because a negative int turns into a huge size_t. For 3
    // bytes, lengths 0 to 3 pass, while 4 throws "Send: length 4 of 3 bytes".
    if (length < 0 || static_cast<size_t>(length) > bytes.size())
        throw std::invalid_argument(std::string(function) + ": length " + std::to_string(length) + " of " +
                                    std::to_string(bytes.size()) + " bytes");
    // Points into the caller's vector, so it is valid while that vector lives and is not changed.
    // For an empty vector it may be null, with a length of 0.
    return bytes.data();
}
void UdpSend(UDPClient& client, const IPEndPoint& target, const std::vector<uint8_t>& bytes, int length) {
    // The argument evaluation includes the length check, so a bad length throws before Send is
    // entered. HandleSend relies on the same check.
    client.Send(target, Prefix(bytes, length, "Send"), static_cast<size_t>(length));
}
// The client receives a plain pointer; no ownership passes with it. Scripts get the handler from
// UDPMsgHandle.Instance.
bool UdpStart(UDPClient& client, UDPMsgHandle& handler) { return client.Start(&handler); }
std::optional<IPEndPoint> LocalEndPoint(const UDPClient& client) { return client.LocalEndPoint(); }
void HandleSend(UDPMsgHandle& h, const IPEndPoint& target, const std::vector<uint8_t>& bytes, int length) {
    h.Send(target, Prefix(bytes, length, "Send"), static_cast<size_t>(length));
}
UDPMsgHandle& MsgHandle() { return UDPMsgHandle::Instance(); }

int NetworkType() { return static_cast<int>(::NetworkHelper::GetNetWorkType()); }
// newServerIp and family are output arguments. The enum variable starts at zero, so family has a
// defined value even if GetIPType leaves it untouched.
void GetIPType(const std::string& serverIp, std::string& newServerIp, int& family) {
    ::AddressFamily f{};
    ::NetworkHelper::GetIPType(serverIp, newServerIp, f);
    family = static_cast<int>(f);
}
bool ChannelSend(Base::LuaPBChannel& c, const std::vector<uint8_t>& payload) { return c.SendBuffer(payload); }
bool ChannelKey(Base::LuaPBChannel& c, const std::vector<int64_t>& values) { return c.SetRc4Key(values); }

// Writes the whole byte array; unlike the Send functions it takes no separate length.
void StreamWrite(MemoryStream& s, const std::vector<uint8_t>& bytes) { s.Write(bytes.data(), bytes.size()); }
luabind::ByteArray StreamBytes(const MemoryStream& s) {
    // Copies everything from the start up to Length, wherever the position stands, so reading the
    // bytes needs no Seek before it.
    return {std::vector<uint8_t>(s.Data(), s.Data() + s.Length())};
}
int StreamLength(const MemoryStream& s) { return static_cast<int>(s.Length()); }
int StreamPosition(const MemoryStream& s) { return static_cast<int>(s.Position()); }
void StreamSeek(MemoryStream& s, int position) {
    // The position may equal the length, which is the end of the data. With 10 bytes, 0 to 10 are
    // accepted, and 11 or -1 is refused. The sign is tested before the cast here too.
    if (position < 0 || static_cast<size_t>(position) > s.Length()) throw std::invalid_argument("Seek past the end");
    s.Seek(static_cast<size_t>(position));
}

}  // namespace

void RegisterNetApi(luabind::Environment& env) {
    using luabind::Class;
    // Parse is bound to the throwing wrapper Endpoint, not to IPEndPoint::Parse with its optional
    // result.
    Class<IPEndPoint>(env, "Base.IPEndPoint")
        .Static("Parse", &Endpoint)
        .Property("Port", &IPEndPoint::Port)
        .Property("Family", &IPEndPoint::Family)
        .Method("ToString", &IPEndPoint::ToString);
    Class<MemoryStream>(env, "Base.MemoryStream")
        .Constructor<>()
        .Method("Write", &StreamWrite)
        .Method("WriteByte", &MemoryStream::WriteByte)
        .Method("WriteUInt32LE", &MemoryStream::WriteUInt32LE)
        .Method("Seek", &StreamSeek)
        .Method("ToArray", &StreamBytes)
        .Property("Length", &StreamLength)
        .Property("Position", &StreamPosition);
    // No constructor is registered here, unlike for MemoryStream. The name State is used twice: as
    // a property it gives the client's current state as a number, and as an enum it gives the
    // names for those numbers, taken from the C++ enum so they cannot drift apart.
    Class<TCPClient>(env, "Base.TCPClient")
        .Method("Connect", &Connect)
        .Method("Close", &TCPClient::Close)
        .Method("Run", &TCPClient::Run)
        .Method("SendStream", &TCPClient::SendStream)
        .Property("Connected", &TCPClient::Connected)
        .Property("State", &StateOf)
        .Property("StateName", &StateNameOf)
        .Property("LastError", &TCPClient::LastError)
        .Property("CircularBufferFull", &TCPClient::CircularBufferFull)
        .Property("BufferedBytes", &TCPClient::BufferedBytes)
        .Property("TryCountOfRecvBufferFull", &TryCount, &SetTryCount)
        .Enum("State", {{"Init", static_cast<int>(TCPClient::State::Init)},
                        {"OK", static_cast<int>(TCPClient::State::OK)},
                        {"Close", static_cast<int>(TCPClient::State::Close)},
                        {"Timeout", static_cast<int>(TCPClient::State::Timeout)},
                        {"InvalidMsg", static_cast<int>(TCPClient::State::InvalidMsg)},
                        {"Error", static_cast<int>(TCPClient::State::Error)}});
    // The NetworkType numbers are written out by hand and have to stay equal to the enum values
    // that GetNetWorkType casts to int.
    Class<::NetworkHelper>(env, "NetworkHelper")
        .Static("GetIPv6", &::NetworkHelper::GetIPv6)
        .Static("GetIPType", &GetIPType)
        .Static("GetNetWorkType", &NetworkType)
        .Enum("NetworkType", {{"NT_NONE", 0}, {"NT_WIFI", 1}, {"NT_WWAN", 2}});
    Class<Base::LuaPBChannel>(env, "Base.LuaPBChannel")
        .Method("SendBuffer", &ChannelSend)
        .Method("SetRc4Key", &ChannelKey)
        .Method("ResetKey", &Base::LuaPBChannel::ResetKey);
    Class<UDPMsgHandle>(env, "UDPMsgHandle")
        .StaticProperty("Instance", &MsgHandle)
        .Method("Send", &HandleSend);
    // Start goes through UdpStart, which turns the handler reference into the pointer the client
    // expects, and Send goes through the length check.
    Class<UDPClient>(env, "Base.UDPClient")
        .Method("Start", &UdpStart)
        .Method("Stop", &UDPClient::Stop)
        .Method("Send", &UdpSend)
        .Property("IsReceiving", &UDPClient::IsReceiving)
        .Property("LocalEndPoint", &LocalEndPoint);
}

void InstallNetBindings() {
    // Runs once per process, so repeated calls do not queue RegisterNetApi again.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterNetApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
