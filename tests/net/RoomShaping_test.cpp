// The room server's shaping: the settings it refuses, what the shaper does on a clock the test
// moves (losses and repeats at their rates, the same choices for the same seed, delays, order
// kept or given up), and a delay through the running server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/serve/RoomServer.h"
#include "app/serve/RoomShaper.h"
#include "net/RoomDatagram.h"
#include "support/Loopback.h"

using serve::RoomShaper;
using serve::RoomShaping;
using namespace std::chrono_literals;

namespace {

Base::IPEndPoint Peer(int port) { return *Base::IPEndPoint::Parse("127.0.0.1", port); }

// Sends datagrams 0..count-1 (each carrying its index) at 1 ms steps and gives the indices in
// the order they leave.
std::vector<int> Shape(RoomShaping shaping, int count, std::vector<RoomShaper::Clock::duration>* delays = nullptr) {
    RoomShaper shaper(shaping);
    std::vector<int> out;
    RoomShaper::Clock::time_point now{};
    std::vector<RoomShaper::Clock::time_point> sentAt(static_cast<size_t>(count));
    const RoomShaper::SendFunction record = [&](const Base::IPEndPoint&, const uint8_t* bytes, size_t) {
        const int index = Base::ReadInt32LE(bytes);
        out.push_back(index);
        if (delays) delays->push_back(now - sentAt[static_cast<size_t>(index)]);
    };
    for (int i = 0; i < count; ++i) {
        uint8_t bytes[4];
        Base::WriteInt32LE(bytes, i);
        sentAt[static_cast<size_t>(i)] = now;
        shaper.Send(Peer(5000), bytes, sizeof bytes, now, record);
        now += 1ms;
        shaper.Flush(now, record);
    }
    while (shaper.NextDue()) {
        now = *shaper.NextDue();
        shaper.Flush(now, record);
    }
    return out;
}

TEST(RoomShaping, RefusesSettingsItCannotUse) {
    struct Case {
        RoomShaping shaping;
        const char* why;
    };
    const Case cases[] = {
        {{.dropPercent = 101}, "--drop"},
        {{.dropPercent = -1}, "--drop"},
        {{.duplicatePercent = 100.5}, "--duplicate"},
        {{.delayMs = -5}, "--delay"},
        {{.jitterMs = 60001}, "--jitter"},
        {{.reorder = true}, "--reorder needs --jitter"},
    };
    for (const Case& c : cases) {
        const auto why = serve::CheckRoomShaping(c.shaping);
        ASSERT_TRUE(why.has_value()) << c.why;
        EXPECT_NE(why->find(c.why), std::string::npos) << *why;
    }
    EXPECT_FALSE(serve::CheckRoomShaping({.dropPercent = 5, .reorder = true, .jitterMs = 40}).has_value());
}

TEST(RoomShaping, LossesAndRepeatsComeAtTheirRatesAndTheSameSeedRepeatsThem) {
    const auto lossy = Shape({.dropPercent = 20, .duplicatePercent = 10, .seed = 7}, 5000);
    // 80 % of 5000 sent, a tenth of those twice: about 4400 out.
    EXPECT_NEAR(static_cast<double>(lossy.size()), 4400.0, 150.0);
    EXPECT_EQ(Shape({.dropPercent = 20, .duplicatePercent = 10, .seed = 7}, 5000), lossy);
    EXPECT_NE(Shape({.dropPercent = 20, .duplicatePercent = 10, .seed = 8}, 5000), lossy);

    std::vector<int> all(100);
    for (int i = 0; i < 100; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(Shape({}, 100), all);  // no shaping: everything, at once, in order
    EXPECT_TRUE(Shape({.dropPercent = 100}, 100).empty());
    EXPECT_EQ(Shape({.duplicatePercent = 100}, 50).size(), 100u);
}

TEST(RoomShaping, DelayAndJitterKeepOrderUnlessReorderIsAsked) {
    std::vector<RoomShaper::Clock::duration> delays;
    const auto ordered = Shape({.delayMs = 40, .jitterMs = 30, .seed = 3}, 500, &delays);
    ASSERT_EQ(ordered.size(), 500u);
    for (size_t i = 0; i < ordered.size(); ++i) EXPECT_EQ(ordered[i], static_cast<int>(i));
    for (auto d : delays) EXPECT_GE(d, 40ms);

    delays.clear();
    const auto reordered = Shape({.reorder = true, .delayMs = 40, .jitterMs = 30, .seed = 3}, 500, &delays);
    ASSERT_EQ(reordered.size(), 500u);
    int overtaken = 0;
    for (size_t i = 1; i < reordered.size(); ++i) overtaken += reordered[i] < reordered[i - 1];
    EXPECT_GT(overtaken, 50);
    // Each datagram keeps its own delay, within the bounds (the test's clock flushes at 1 ms steps).
    for (auto d : delays) {
        EXPECT_GE(d, 40ms);
        EXPECT_LE(d, 71ms);
    }
}

TEST(RoomShaping, TheServerHoldsItsAnswersForTheDelay) {
    serve::RoomServerOptions options;
    options.shaping.delayMs = 150;
    options.log = [](const std::string&) {};
    serve::RoomServer server(options);
    ASSERT_TRUE(server.Start());
    const auto client = testsupport::BindLoopback(SOCK_DGRAM);
    const sockaddr_in to = testsupport::LoopbackAddress(server.port());
    uint8_t handshake[9];
    Base::WriteInt32LE(handshake, 9);
    handshake[4] = 0;
    Base::WriteInt32LE(handshake + 5, 1);
    const auto sent = std::chrono::steady_clock::now();
    ::sendto(client.fd, handshake, sizeof handshake, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd p{client.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
    uint8_t answer[64];
    EXPECT_EQ(::recv(client.fd, answer, sizeof answer, 0), 9);
    ::close(client.fd);
}

}  // namespace
