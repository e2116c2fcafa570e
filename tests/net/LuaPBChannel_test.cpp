/*
 * Tests the message channel in both directions. For receiving, frames are built by hand as a
 * 4-byte little-endian prefix plus an RC4 payload and passed to Handle, and the callback collects
 * the deciphered text. For sending, a real TCPClient writes over loopback and a plain socket takes
 * the bytes apart again: prefix, then payload and one trailing index byte, enciphered together.
 * The receive tests encipher with the project's Rc4, while the send test deciphers with OpenSSL,
 * so both ends cannot share the same mistake there.
 */
#include "net/LuaPBChannel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/serve/GameServer.h"
#include "net/Rc4.h"
#include "net/TCPClient.h"
#include "support/LogCapture.h"
#include "support/OpensslRc4.h"

namespace {

// The prefix is a separate argument so that a test can give a wrong one. A correct prefix counts
// its own four bytes, so it is body.size() + 4. Seek(0) moves the position back to the prefix
// after the writes.
Base::MemoryStream Frame(const std::vector<uint8_t>& body, uint32_t prefix) {
    Base::MemoryStream s;
    s.WriteUInt32LE(prefix);
    s.Write(body.data(), body.size());
    s.Seek(0);
    return s;
}

std::vector<uint8_t> Enciphered(std::string text, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> b(text.begin(), text.end());
    Rc4::rc4_encrypt(key.data(), b.data(), key.size(), b.size());
    return b;
}

const std::vector<uint8_t> kDefault(Rc4::key.begin(), Rc4::key.end());

}  // namespace

TEST(LuaPBChannel, ReceivedMessagesAreCheckedThenDecipheredFromAFreshStateEachTime) {
    testsupport::LogCapture log;
    std::vector<std::string> got;
    Base::LuaPBChannel channel(nullptr, [&](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); });

    // Six payload bytes and the prefix's own four make 10, so the same body under a prefix of 11
    // is refused further down.
    const std::vector<uint8_t> body = Enciphered("abcdef", kDefault);
    Base::MemoryStream ok = Frame(body, 10);
    EXPECT_TRUE(channel.Handle(ok));
    Base::MemoryStream again = Frame(body, 10);
    EXPECT_TRUE(channel.Handle(again)) << "same bytes, same payload: no state carried over";
    EXPECT_EQ(got, (std::vector<std::string>{"abcdef", "abcdef"}));

    // Three bytes cannot even hold the prefix, so the message is refused by its size alone.
    Base::MemoryStream shortOne;
    shortOne.Write(body.data(), 3);
    EXPECT_FALSE(channel.Handle(shortOne));
    EXPECT_TRUE(log.Has("Invalid msg[len=3]"));
    Base::MemoryStream wrong = Frame(body, 11);
    EXPECT_FALSE(channel.Handle(wrong));
    EXPECT_TRUE(log.Has("msg lenth different"));
    // A prefix of 4 is the smallest valid one. The empty payload still reaches the callback, which
    // takes got from two entries to three.
    Base::MemoryStream empty = Frame({}, 4);
    EXPECT_TRUE(channel.Handle(empty));
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back(), "");
}

TEST(LuaPBChannel, ScriptKeysAreByteArraysAndResetRestoresTheDefault) {
    testsupport::LogCapture log;
    std::vector<std::string> got;
    Base::LuaPBChannel channel(nullptr, [&](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); });
    EXPECT_TRUE(channel.UsesDefaultKey());

    // 256 and -1 lie just outside the byte range at either end. The 1 in front of 256 is valid, so
    // this also shows that one bad value refuses the whole key.
    const int64_t refusedA[] = {1, 256};
    const int64_t refusedB[] = {-1};
    EXPECT_FALSE(channel.SetRc4Key(std::span<const int64_t>(refusedA)));
    EXPECT_FALSE(channel.SetRc4Key(std::span<const int64_t>(refusedB)));
    EXPECT_FALSE(channel.SetRc4Key(std::span<const int64_t>()));
    EXPECT_TRUE(channel.UsesDefaultKey()) << "refused keys leave the key in use";

    // Both ends of the range, 0 and 255, are accepted, and the zero must not cut the key short.
    const int64_t values[] = {10, 0, 255, 7};
    ASSERT_TRUE(channel.SetRc4Key(std::span<const int64_t>(values)));
    EXPECT_EQ(std::vector<uint8_t>(channel.Key().begin(), channel.Key().end()), (std::vector<uint8_t>{10, 0, 255, 7}));
    Base::MemoryStream m = Frame(Enciphered("new key", {10, 0, 255, 7}), 11);
    channel.Handle(m);
    channel.ResetKey();
    EXPECT_TRUE(channel.UsesDefaultKey());
    Base::MemoryStream d = Frame(Enciphered("default", kDefault), 11);
    channel.Handle(d);
    EXPECT_EQ(got, (std::vector<std::string>{"new key", "default"}));
}

// The bytes on the wire, read by a plain socket and deciphered with OpenSSL.
TEST(LuaPBChannel, SentMessagesCarryTheLengthTheEncipheredPayloadAndAWrappingIndex) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    // The port was left at 0 for bind, so the system picked a free one; it is read back here for
    // Connect.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    Base::TCPClient client;
    Base::LuaPBChannel channel(&client);
    client.SetPBChannel(&channel);
    EXPECT_FALSE(channel.SendBuffer(nullptr, 0)) << "not connected";
    EXPECT_EQ(channel.MsgIndex(), 1) << "the index advances with every send";
    ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(a.sin_port)));
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // One more than 256 is needed to see the index byte wrap: these sends carry 1 to 255, then 0,
    // 1 and 2.
    constexpr int kSends = 258;
    for (int i = 0; i < kSends; ++i) {
        const std::string payload = i == 0 ? "" : "p" + std::to_string(i);
        ASSERT_TRUE(channel.SendBuffer(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    }
    std::vector<uint8_t> wire;
    uint8_t buf[4096];
    while (true) {
        // TCP keeps no message boundaries, so reading goes on until the sum of all frames is in.
        // Each frame costs 4 prefix bytes and 1 index byte; "p12" makes 5 + 3 = 8.
        size_t need = 0;
        for (int i = 0; i < kSends; ++i) need += 5 + (i == 0 ? 0 : 1 + std::to_string(i).size());
        if (wire.size() >= need) break;
        const ssize_t n = recv(peer, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        wire.insert(wire.end(), buf, buf + n);
    }
    size_t at = 0;
    for (int i = 0; i < kSends; ++i) {
        const std::string payload = i == 0 ? "" : "p" + std::to_string(i);
        const uint32_t total = wire[at] | wire[at + 1] << 8 | wire[at + 2] << 16 | static_cast<uint32_t>(wire[at + 3]) << 24;
        ASSERT_EQ(total, payload.size() + 5) << i;
        // The prefix counts itself, so the enciphered part runs from at + 4 to at + total. Each
        // body is deciphered from a fresh state.
        std::vector<uint8_t> body(wire.begin() + static_cast<long>(at) + 4, wire.begin() + static_cast<long>(at + total));
        ASSERT_TRUE(testsupport::OpensslRc4(kDefault.data(), kDefault.size(), body.data(), body.size()));
        EXPECT_EQ(std::string(body.begin(), body.end() - 1), payload);
        EXPECT_EQ(body.back(), static_cast<uint8_t>(i + 1)) << "one failed send before, then 1, 2, ... 255, 0, 1";
        at += total;
    }
    close(peer);
    close(listener);
}
