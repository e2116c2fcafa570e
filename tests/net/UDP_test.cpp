/*
 * Follows datagrams from a sending socket to the object that receives them. Bytes read by a
 * Base::UDPClient go to UDPMsgHandle, which compares the length field with the real size and hands
 * the good ones to the room handler set on it. Recorder stands in as that handler and keeps what
 * arrives. The last test puts a RoomServer between four clients and checks what each one hears.
 * Receiving runs on other threads, so results are read only after WaitUntil has seen the expected
 * count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "app/serve/RoomServer.h"
#include "net/IUDPHandle.h"
#include "net/RoomDatagram.h"
#include "net/UDPClient.h"
#include "net/UDPMsgHandle.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

// Records every datagram it is given (any thread).
class Recorder final : public Base::IUDPHandle {
public:
    // The bytes are copied under the lock, so the record does not depend on the caller's buffer
    // and the test thread can read while a receive thread appends.
    void Handle(const Base::IPEndPoint&, const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> guard(_lock);
        _got.emplace_back(bytes, bytes + length);
    }
    // Returns a copy, so the caller can index and compare it without holding the lock.
    std::vector<std::vector<uint8_t>> Got() const {
        std::lock_guard<std::mutex> guard(_lock);
        return _got;
    }
    size_t Count() const { return Got().size(); }

private:
    // Mutable because the const readers must lock it too.
    mutable std::mutex _lock;
    std::vector<std::vector<uint8_t>> _got;
};

// Layout: a little-endian 32-bit length, the type at offset 4, the payload from offset 5. The
// length counts the five header bytes, so a 7-byte payload gives 12. INT32_MIN means "write the
// true size"; another value, even -5, is written as given to make a lying datagram.
std::vector<uint8_t> Datagram(uint8_t type, std::vector<uint8_t> payload, int32_t lengthField = INT32_MIN) {
    std::vector<uint8_t> d(5 + payload.size());
    d[4] = type;
    std::copy(payload.begin(), payload.end(), d.begin() + 5);
    Base::WriteInt32LE(d.data(), lengthField != INT32_MIN ? lengthField : static_cast<int32_t>(d.size()));
    return d;
}

std::vector<uint8_t> Int(int32_t v) {
    std::vector<uint8_t> b(4);
    Base::WriteInt32LE(b.data(), v);
    return b;
}

// The first vector is taken by value, so the append changes only this copy and calls can be
// nested.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Base::IPEndPoint Loopback(int port) { return *Base::IPEndPoint::Parse("127.0.0.1", port); }

}  // namespace

TEST(UDPMsgHandle, PassesOnlyDatagramsWhoseLengthFieldIsTheirSize) {
    testsupport::LogCapture log;
    UDPMsgHandle handle;
    Recorder room;
    const Base::IPEndPoint from = Loopback(9);
    // A case is logged only when it has four bytes or fewer, too short for a length and a type. A
    // full header with the wrong length is dropped without a word.
    const struct {
        std::vector<uint8_t> bytes;
        bool passed;
        bool logged;
    } cases[] = {
        {Datagram(2, std::vector<uint8_t>(7, 1)), true, false},      // 12 bytes saying 12
        {Datagram(2, std::vector<uint8_t>(7, 1), 13), false, false},  // saying 13: silently
        {Datagram(2, std::vector<uint8_t>(7, 1), 11), false, false},
        {Datagram(9, {}), true, false},  // unknown types are the room's business
        {{3, 0, 0}, false, true},        // shorter than the length field
        {{}, false, true},
        {{4, 0, 0, 0}, false, true},     // a length field and nothing else
        {Datagram(1, {}, -5), false, false},
    };
    for (const auto& c : cases) {
        handle.Handle(from, c.bytes.data(), c.bytes.size());  // no room yet: everything dropped
    }
    EXPECT_EQ(room.Count(), 0u);
    handle.SetHangle(&room);
    // A running total, since the recorder is not emptied between cases: it is 1 after the first
    // case, 2 after the type 9 one, and stays 2.
    size_t passed = 0;
    for (const auto& c : cases) {
        // Cleared each round, or the message from an earlier short datagram would count for this
        // one.
        log.Clear();
        handle.Handle(from, c.bytes.data(), c.bytes.size());
        passed += c.passed;
        EXPECT_EQ(room.Count(), passed) << c.bytes.size();
        EXPECT_EQ(log.Has("UDP datagram of"), c.logged) << c.bytes.size();
    }
    // Taking the room away must stop delivery again: a datagram that passed before now leaves the
    // count unchanged.
    handle.SetHangle(nullptr);
    handle.Handle(from, cases[0].bytes.data(), cases[0].bytes.size());
    EXPECT_EQ(room.Count(), passed);
}

TEST(UDPClient, DatagramsReachTheHandlerInOrderOnTheReceiveThreadAndSendAfterStopIsLogged) {
    testsupport::LogCapture log;
    UDPMsgHandle handle;
    Recorder room;
    handle.SetHangle(&room);
    // Port 0 lets the system pick a free port, so the real number can be asked for only after
    // Start.
    Base::UDPClient receiver("127.0.0.1", 0);
    ASSERT_TRUE(receiver.Start(&handle));
    const int port = receiver.LocalEndPoint()->Port();
    Base::UDPClient sender;
    // This client only sends, so it is started without a handler.
    ASSERT_TRUE(sender.Start(nullptr));
    for (int32_t i = 0; i < 20; ++i) {
        const auto d = Datagram(2, Int(i));
        sender.Send(Loopback(port), d.data(), d.size());
        const std::vector<uint8_t> bad = {1, 2};
        sender.Send(Loopback(port), bad.data(), bad.size());
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return room.Count() == 20; }));
    const auto got = room.Got();
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(Base::ReadInt32LE(got[static_cast<size_t>(i)].data() + 5), i);
    // Needs its own wait: the last 2-byte datagram is sent after the last good one, so it may
    // still be on its way when the room has all 20.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return log.Count("UDP datagram of 2 bytes") == 20; }));

    sender.Stop();
    EXPECT_FALSE(sender.IsReceiving());
    const auto d = Datagram(0, Int(1));
    sender.Send(Loopback(port), d.data(), d.size());
    EXPECT_TRUE(log.Has("send buffer fail!  The udpClient is null!"));
    handle.SetHangle(nullptr);
    handle.Send(Loopback(port), d.data(), d.size());  // no client given to the handle either
    // One message came from the stopped sender and one from the handle.
    EXPECT_EQ(log.Count("The udpClient is null!"), 2u);
    receiver.Stop();
    EXPECT_FALSE(Base::UDPClient("not an ip", 1).Start(nullptr));
}

TEST(RoomServer, AnswersHandshakesEchoesPingsAndRelaysWithinTheSendersRoom) {
    serve::RoomServerOptions o;
    o.log = [](const std::string&) {};
    serve::RoomServer server(o);
    ASSERT_TRUE(server.Start());
    const Base::IPEndPoint room = Loopback(server.port());

    // A and B in room 1, C in room 2, D never shakes hands.
    Recorder ra, rb, rc, rd;
    Base::UDPClient a, b, c, d;
    ASSERT_TRUE(a.Start(&ra) && b.Start(&rb) && c.Start(&rc) && d.Start(&rd));
    // A handshake is type 0 with the player id and then the room id, 13 bytes in all.
    const auto hello = [&](Base::UDPClient& u, int32_t id, int32_t roomId) {
        const auto h = Datagram(0, Cat(Int(id), Int(roomId)));
        u.Send(room, h.data(), h.size());
    };
    hello(a, 10, 1);
    hello(b, 20, 1);
    hello(c, 30, 2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ra.Count() == 1 && rb.Count() == 1 && rc.Count() == 1; }));
    const auto reply = ra.Got()[0];
    // Five header bytes and a 4-byte payload; the length field below counts both.
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(Base::ReadInt32LE(reply.data()), 9);
    EXPECT_EQ(reply[4], 0);

    // The ping's send time comes back at offset 5.
    double sent = 123456.75;
    std::vector<uint8_t> time(8);
    std::memcpy(time.data(), &sent, 8);
    const auto ping = Datagram(1, time);
    a.Send(room, ping.data(), ping.size());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ra.Count() == 2; }));
    double echoed = 0;
    std::memcpy(&echoed, ra.Got()[1].data() + 5, 8);
    EXPECT_EQ(echoed, sent);
    EXPECT_EQ(ra.Got()[1].size(), 13u);

    // Relay of types 2 and 3: to B only; the rest is dropped.
    const auto frame = Datagram(2, Cat(Cat(Int(10), Int(0)), {0xFF, 0xF1, 1, 2}));
    const auto key = Datagram(3, Cat(Cat(Int(10), Int(4410)), Int(60)));
    const auto unknown = Datagram(7, Int(10));
    const auto wrong = Datagram(2, Cat(Int(10), Int(0)), 99);
    const auto tiny = Datagram(3, Int(10));  // a voice key needs 17 bytes
    for (const auto* dg : {&unknown, &wrong, &tiny}) a.Send(room, dg->data(), dg->size());
    d.Send(room, frame.data(), frame.size());
    a.Send(room, frame.data(), frame.size());
    a.Send(room, key.data(), key.size());
    // B's three are its handshake reply, the frame and the key. The relayed ones must equal what A
    // sent, header included.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rb.Count() == 3; }));
    EXPECT_EQ(rb.Got()[1], frame);
    EXPECT_EQ(rb.Got()[2], key);
    // The unknown type, the false length, the short key and the frame from D, which has no room.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.stats().dropped == 4; }));
    // The server answers from one thread in the order it reads, so once a ping's echo is back,
    // whatever it sent that client before has arrived too.
    for (Base::UDPClient* u : {&a, &c, &d}) u->Send(room, ping.data(), ping.size());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ra.Count() >= 3 && rc.Count() >= 2 && rd.Count() >= 1; }));
    EXPECT_EQ(ra.Got().back(), ping);
    EXPECT_EQ(ra.Count(), 3u) << "nothing comes back to the sender";
    EXPECT_EQ(rc.Got().back(), ping);
    EXPECT_EQ(rc.Count(), 2u) << "another room hears nothing";
    // D gets its ping back without a handshake, and the frame sent to room 1 never reached it.
    EXPECT_EQ(rd.Got(), std::vector<std::vector<uint8_t>>{ping});
    EXPECT_EQ(server.stats().relayed, 2u);
    a.Stop();
    server.Stop();
}
