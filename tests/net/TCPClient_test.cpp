/*
 * Runs a real TCPClient and its channel against a GameServer in the same process. Send enciphers
 * and writes through the channel; answers are received in the background and wait in the client's
 * ring until Run cuts them and the channel's callback appends them to got. Ordinary text comes
 * back unchanged, while text starting with "zorv:" makes the server answer or fail in a particular
 * way. Tests that need to see the ring or the state before delivery therefore wait without calling
 * Run, and the others use PumpUntil.
 */
#include "net/TCPClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/serve/GameServer.h"
#include "net/LuaPBChannel.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

using State = Base::TCPClient::State;

// A client with its channel, against an in-process development server.
class TCPClientTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer("127.0.0.1"); }

    // Assigning the new server destroys the one before, so a test can switch to another host after
    // SetUp. The result is false when the server cannot start there, which the IPv6 round uses to
    // skip itself.
    bool StartServer(const std::string& host) {
        serve::GameServerOptions o;
        o.host = host;
        o.log = [](const std::string&) {};
        server = std::make_unique<serve::GameServer>(o);
        return server->Start();
    }

    // The client comes first because the channel takes its pointer, and SetPBChannel then closes
    // the circle. When a test calls this again, the old client is destroyed while its old channel
    // still exists.
    void MakeClient(const Base::TCPClient::Options& options = {}) {
        client = std::make_unique<Base::TCPClient>(options);
        channel = std::make_unique<Base::LuaPBChannel>(client.get(), [this](const uint8_t* p, size_t n) {
            got.emplace_back(p, p + n);
        });
        client->SetPBChannel(channel.get());
    }

    bool Send(const std::string& text) {
        return channel->SendBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Pumps once per millisecond until count payloads have arrived.
    bool PumpUntil(size_t count) {
        return testsupport::WaitUntil([&] { return got.size() >= count; }, [&] { client->Run(); });
    }

    // Declared first and so destroyed last: anything logged while the client and server shut down
    // still finds the capture alive.
    testsupport::LogCapture log;
    std::unique_ptr<serve::GameServer> server;
    std::unique_ptr<Base::TCPClient> client;
    std::unique_ptr<Base::LuaPBChannel> channel;
    std::vector<std::string> got;
};

}  // namespace

TEST_F(TCPClientTest, ConnectsOverIPv4AndIPv6AndExchangesMessages) {
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        if (!StartServer(host)) {
            if (host == "::1") GTEST_SKIP() << "::1 is not available here";
            FAIL();
        }
        MakeClient();
        EXPECT_EQ(client->GetState(), State::Init);
        EXPECT_FALSE(client->Connected());
        ASSERT_TRUE(client->Connect(host, server->port())) << client->LastError();
        EXPECT_TRUE(client->Connected());
        ASSERT_TRUE(Send("hello"));
        ASSERT_TRUE(Send(""));
        ASSERT_TRUE(PumpUntil(2));
        EXPECT_EQ(got, (std::vector<std::string>{"hello", ""}));
        client->Close();
        EXPECT_EQ(client->GetState(), State::Close);
        EXPECT_FALSE(Send("after close"));
        // PumpUntil counts everything in got, so leftovers from this round would end the wait of
        // the next one at once.
        got.clear();
    }
}

TEST_F(TCPClientTest, SevenMessagesHeldRunHandlesFiveThenTheOtherTwo) {
    MakeClient();
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("zorv:send-n 7"));
    // Seven messages "1/7" ... "7/7" of 7 bytes each, in one write.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client->BufferedBytes() == 49; }));
    // Each message is 4 + 3 bytes, so 49 buffered bytes mean that all seven are in. The first Run
    // takes five of them, 35 bytes, and leaves 14 for the second.
    client->Run();
    EXPECT_EQ(got.size(), 5u);
    client->Run();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got.front(), "1/7");
    EXPECT_EQ(got.back(), "7/7");
}

TEST_F(TCPClientTest, MessagesWrittenOneByteAtATimeAndAcrossTheRingsEndArriveWhole) {
    Base::TCPClient::Options small;
    small.ringSize = 64;  // messages of 30 bytes wrap a 64-byte ring every few messages
    MakeClient(small);
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("zorv:split"));
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(got[0], "zorv:split");
    // With the prefix each message is 30 bytes, so nine of them push 270 bytes through a ring of
    // 64. Each answer is awaited before the next send, which keeps the ring from filling up.
    const std::string text(26, 'w');
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(Send(text));
        // got[0] is already the answer to "zorv:split", so message i is entry i + 1 and the count
        // to wait for is i + 2.
        ASSERT_TRUE(PumpUntil(static_cast<size_t>(i) + 2));
    }
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], text);
}

TEST_F(TCPClientTest, LengthPrefixesOfZeroThreeAndAbsurdSize) {
    MakeClient();
    // 0: the pump stops and takes nothing; the connection stays.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    // The server writes these four bytes as they are, without framing, so they arrive as a bare
    // prefix.
    ASSERT_TRUE(Send("zorv:raw 00000000"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client->BufferedBytes() == 4; }));
    client->Run();
    EXPECT_EQ(client->BufferedBytes(), 4u);
    EXPECT_TRUE(client->Connected());

    // 3: a 3-byte stream is cut and dropped with a log line.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    // Connecting again has emptied the ring. Otherwise the four zero bytes of the case above would
    // still stand in front of this prefix and stop the pump.
    ASSERT_TRUE(Send("zorv:raw 03000000"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Has("Invalid msg[len=3]"); }, [&] { client->Run(); }));
    EXPECT_TRUE(got.empty());

    // Larger than the ring: can never complete, so the connection ends instead of hanging.
    for (const char* raw : {"zorv:raw ffffff7f", "zorv:raw 00002000", "zorv:raw 000000f0"}) {
        // Read as little-endian these are 0x7fffffff, 0x00200000 (2 MiB) and 0xf0000000. The
        // middle one relies on the default ring being too small for it, so it has to grow if that
        // default does.
        SCOPED_TRACE(raw);
        // The case with prefix 3 logged a line with the same beginning, which would satisfy the
        // check below by itself.
        log.Clear();
        ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
        ASSERT_TRUE(Send(raw));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !client->Connected(); }, [&] { client->Run(); }));
        EXPECT_EQ(client->GetState(), State::Error);
        EXPECT_TRUE(log.Has("Invalid msg[len="));
    }
    EXPECT_TRUE(got.empty());
    // Usable again after Connect.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("again"));
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(got[0], "again");
}

TEST_F(TCPClientTest, ServerThatClosesResetsOrStalls) {
    MakeClient();
    // Close: the zero-byte receive sets Close; the answer that came whole is still delivered.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("zorv:close"));
    // Run is not called while waiting, so the state is changed by the receiving side alone. The
    // answer is still in the ring and is delivered by pumping afterwards.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client->GetState() == State::Close; }));
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(log.Has("TCPClient receive failed!!"));
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(got[0], "zorv:close");

    // Reset: a socket error sets Error.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("zorv:reset"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client->GetState() == State::Error; }));
    EXPECT_TRUE(log.Has("TCPClient error : Error"));
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(Send("into a reset connection"));

    // Stall: nothing comes back, the connection stays up, and the client can leave it.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("zorv:stall"));
    // This wait is meant to time out, so it takes the full 50 ms. The limit is one entry rather
    // than none because got still holds the "zorv:close" answer.
    EXPECT_FALSE(testsupport::WaitUntil([&] { return got.size() > 1 || !client->Connected(); },
                                        [&] { client->Run(); }, std::chrono::milliseconds(50)));
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(got.size(), 1u);

    // There is no Close first: Connect itself has to drop the stalled connection.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("back"));
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(got[1], "back");
}

TEST_F(TCPClientTest, FloodFillsTheRingDropsAChunkAfterTheTriesThenReconnectsCleanly) {
    Base::TCPClient::Options fast;
    // With five tries 2 ms apart, a full ring gives up on a chunk after roughly 10 ms, which keeps
    // the test short.
    fast.fullRetryInterval = std::chrono::milliseconds(2);
    MakeClient(fast);
    client->TryCountOfRecvBufferFull = 5;
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    // About 3 MiB of 4000-byte messages, while nobody pumps.
    ASSERT_TRUE(Send("zorv:send-n 800 4000"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Has("wait msg time out!"); }));
    EXPECT_TRUE(client->CircularBufferFull());
    // One Run normally stops at five messages. After the ring has been full that limit is lifted,
    // so a single call delivers more.
    client->Run();
    EXPECT_GT(got.size(), 5u) << "a ring that was full is emptied of every complete message at once";

    got.clear();
    // The dropped chunk may have ended in the middle of a message, so what follows on the old
    // connection no longer lines up with the prefixes. A new connection must start with an empty
    // ring and the full mark cleared.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    EXPECT_FALSE(client->CircularBufferFull());
    EXPECT_EQ(client->BufferedBytes(), 0u);
    ASSERT_TRUE(Send("clean"));
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(got[0], "clean");
}

TEST_F(TCPClientTest, KeyChangeHoldsUntilTheNextConnect) {
    MakeClient();
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    // The hex digits are the key bytes 10, 11, 12, 13. The server answers under the old key and
    // switches afterwards.
    ASSERT_TRUE(Send("zorv:change-key 0a0b0c0d"));
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(got[0], "key 0a0b0c0d") << "the answer still under the default key";
    // The order matters: payloads are deciphered when Run hands them over, so the key may change
    // only after the answer above has been pumped.
    ASSERT_TRUE(channel->SetRc4Key(std::vector<uint8_t>{10, 11, 12, 13}));
    ASSERT_TRUE(Send("secret"));
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(got[1], "secret");

    // Both sides return to the default key with a new connection, without a call to ResetKey here.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    EXPECT_TRUE(channel->UsesDefaultKey());
    ASSERT_TRUE(Send("plain again"));
    ASSERT_TRUE(PumpUntil(3));
    EXPECT_EQ(got[2], "plain again");
    // The server checks index and length of what it receives. Zero counts over both connections
    // show that the client's index also stays in step after reconnecting.
    EXPECT_EQ(server->stats().badIndex, 0u);
    EXPECT_EQ(server->stats().badLength, 0u);
}

TEST_F(TCPClientTest, FailedConnectIsReportedAndLeavesTheClientUsable) {
    // A port that was free a moment ago: nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    // The probe was bound but never listened, and closing it gives the port back, so a connection
    // there should be refused.
    close(probe);

    MakeClient();
    // Four ways to fail: a port without a listener, text that is no address, port 0, and 70000,
    // which is above the 16-bit limit of 65535.
    for (const auto& [ip, port] : std::vector<std::pair<std::string, int>>{
             {"127.0.0.1", ntohs(a.sin_port)}, {"not an address", 80}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}}) {
        EXPECT_FALSE(client->Connect(ip, port)) << ip << ":" << port;
        EXPECT_FALSE(client->LastError().empty());
        EXPECT_FALSE(client->Connected());
        // Pumping must also be possible when there is no connection.
        client->Run();
    }
    // The same client object is used after four failures in a row, so none of them may leave state
    // behind that blocks a later Connect.
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    ASSERT_TRUE(Send("works"));
    ASSERT_TRUE(PumpUntil(1));
}
