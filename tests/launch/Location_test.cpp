// The location for scripts, through the boot's wiring and the device layer: a fixed position, a
// track file, location switched off or refused, a gpsd that does not answer, and the Part's
// schedule (retries every minute, refreshes every five) on the game clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "device/GPSData.h"
#include "launch/LocationWiring.h"
#include "launch/natives/DeviceLocation.h"
#include "launch/natives/DeviceProfile.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using natives::DeviceProfile;
using natives::LocationSource;

// An empty behaviour whose only job is to give the routine of GPSData an owner in the scene.
class Host : public engine::Behaviour {};

// GPSData, DeviceProfile and the clock are process-wide, so each test has to set up its own state
// and undo what it changed; otherwise one test's position or profile would show up in the next.
class Location : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Clock::Instance().SetManual(true);
        // Saved before a test calls Use, so that TearDown can put back the profile that was there.
        saved_ = DeviceProfile::Current();
        WireLocation();
        hostObject_ = engine::SceneObject::Create("host");
        host_ = hostObject_->AddComponent<Host>();
        // The getter captures this fixture, so it must be cleared before the fixture goes away;
        // TearDown does that.
        GPSData::Instance().SetRoutineHost([this]() -> engine::Behaviour* { return host_.get(); });
        // A position outlives StopGPS, so one found by an earlier test would still be there. NAN
        // in both fields makes GetGPSPosition answer false until a new fix arrives.
        GPSData::Instance().posx = NAN;
        GPSData::Instance().posy = NAN;
        Frame(0);
    }
    void TearDown() override {
        // The order matters: the routine is stopped while its host still exists, then the getter
        // is dropped, and only then is the object destroyed.
        GPSData::Instance().StopGPS();
        GPSData::Instance().SetRoutineHost(nullptr);
        engine::Object::DestroyImmediate(hostObject_);
        Frame(0);
        DeviceProfile::Set(saved_);
    }
    static void Frame(double seconds) { engine::FrameLoop::Instance().RunFrame(seconds); }
    // Game time moves at most maximumDeltaTime per frame: a second is four frames.
    static void Seconds(int seconds) {
        for (int i = 0; i < 4 * seconds; ++i) Frame(0.25);
    }
    // Changes a copy of the current profile and sets it as a whole, leaving its other settings
    // alone. The source must be one that Parse accepts, since the result is dereferenced directly.
    static void Use(const std::string& source, bool granted = true) {
        DeviceProfile profile = DeviceProfile::Current();
        profile.location = *LocationSource::Parse(source);
        profile.SetGranted(4, granted);
        DeviceProfile::Set(profile);
    }

    DeviceProfile saved_;
    std::shared_ptr<engine::SceneObject> hostObject_;
    std::shared_ptr<Host> host_;
    testsupport::TempDir dir_;
};

TEST_F(Location, AFixedPositionIsKeptAndStaysAfterStop) {
    Use("48.8566,2.3522");
    // The 7s are markers: a query without a position must return false and leave both arguments
    // untouched.
    float x = 7, y = 7;
    EXPECT_FALSE(GPSData::Instance().GetGPSPosition(x, y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    GPSData::Instance().StopGPS();  // without a start: nothing
    testsupport::LogCapture log;
    GPSData::Instance().StartGPS();
    // A second routine would log the position twice and break the count of one below.
    GPSData::Instance().StartGPS();  // one routine only
    Frame(0.1);
    EXPECT_EQ(log.Count("N:48.8566 E:2.3522 Time:"), 1u);
    ASSERT_TRUE(GPSData::Instance().GetGPSPosition(x, y));
    EXPECT_FLOAT_EQ(x, 2.3522f);  // x is the longitude
    EXPECT_FLOAT_EQ(y, 48.8566f);
    // With the 0.1 s frame before it, this reaches 299.1 s, just short of the 300 s refresh; the
    // two seconds further down carry it to 301.1 s, just past it.
    Seconds(299);
    EXPECT_EQ(log.Count("N:48.8566"), 1u);
    Seconds(2);
    EXPECT_EQ(log.Count("N:48.8566"), 2u);  // refreshed after five minutes
    GPSData::Instance().StopGPS();
    EXPECT_EQ(natives::DeviceLocation::Instance().status(), natives::LocationStatus::Stopped);
    EXPECT_TRUE(GPSData::Instance().GetGPSPosition(x, y));
    // Longer than a whole refresh period, so an unchanged count shows that stopping ended the
    // routine.
    Seconds(301);
    EXPECT_EQ(log.Count("N:48.8566"), 2u);
}

TEST_F(Location, SwitchedOffOrRefusedLogsOnceAMinuteAndNeverStartsTheService) {
    // Two routes to the same message: no source with permission granted, then a valid position
    // with permission refused.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        Use(refused ? "10,10" : "none", !refused);
        testsupport::LogCapture log;
        GPSData::Instance().StartGPS();
        Frame(0.1);
        // Attempts fall at about 0, 60 and 120 s, which makes three messages by 125.1 s; a fourth
        // would need 180 s.
        Seconds(125);
        EXPECT_EQ(log.Count("isEnabledByUser value is:False Please turn on the GPS"), 3u);
        EXPECT_EQ(natives::DeviceLocation::Instance().status(), natives::LocationStatus::Stopped);
        float x = 0, y = 0;
        EXPECT_FALSE(GPSData::Instance().GetGPSPosition(x, y));
        GPSData::Instance().StopGPS();
    }
}

TEST_F(Location, ATrackGivesItsPositionsOnTimeAndReportsItsBadLines) {
    const std::string track = (dir_ / "track.txt").string();
    std::ofstream(track) << "# seconds latitude longitude\n"
                            "0 31.2304 121.4737\n"
                            "this is not a position\n"
                            "10 95 0\n"
                            "200, 31.25, 121.5\n";
    Use(track);
    // Complaints about the track are read from the console, the positions from the default
    // capture.
    testsupport::LogCapture log(testsupport::LogSource::Console);
    testsupport::LogCapture facade;
    GPSData::Instance().StartGPS();
    Frame(0.1);
    EXPECT_EQ(log.Count("line 3: not \"SECONDS LAT LON\", skipped"), 1u);
    EXPECT_EQ(log.Count("line 4: position out of range, skipped"), 1u);
    EXPECT_EQ(facade.Count("N:31.2304 E:121.4737"), 1u);
    // The refresh at about 300 s comes after the track's 200 s entry, so it reports the second
    // position.
    Seconds(301);
    EXPECT_EQ(facade.Count("N:31.25 E:121.5"), 1u);
    float x = 0, y = 0;
    ASSERT_TRUE(GPSData::Instance().GetGPSPosition(x, y));
    EXPECT_FLOAT_EQ(x, 121.5f);
}

TEST_F(Location, AServiceThatNeverGetsAFixTimesOutAndOneThatFailsIsRetried) {
    // The track's first position comes after the 60 one-second waits.
    const std::string late = (dir_ / "late.txt").string();
    std::ofstream(late) << "100 1 1\n";
    Use(late);
    testsupport::LogCapture log;
    GPSData::Instance().StartGPS();
    // Past the 60 waits but before the track's position at 100 s and before a retry a minute
    // later, hence exactly one time-out.
    Seconds(62);
    EXPECT_EQ(log.Count("Init GPS service time out"), 1u);
    GPSData::Instance().StopGPS();

    // No gpsd listens on port 1 of the loopback: the connection is refused.
    Use("gpsd:127.0.0.1:1");
    GPSData::Instance().StartGPS();
    // The connection fails in real time, not game time, so frames are run until the message turns
    // up.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Count("Unable to determine device location") >= 1; },
                                       [] { Frame(0.25); }));
    EXPECT_EQ(log.Count("Unable to determine device location"), 1u);
    // Moves game time past the one-minute retry delay; the second refusal again needs real time to
    // arrive.
    Seconds(61);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Count("Unable to determine device location") >= 2; },
                                       [] { Frame(0.25); }));
}

// A gpsd of the test's own on the loopback, speaking the daemon's JSON: its greeting, then one
// position report after the client asks to watch.
TEST_F(Location, FixesFromAGpsdArriveOverItsSocket) {
    testsupport::BoundSocket server = testsupport::BindLoopback(SOCK_STREAM);
    ASSERT_GE(server.fd, 0);
    // Listening starts before the client does, so its connection can queue even if the thread has
    // not reached accept yet.
    ASSERT_EQ(listen(server.fd, 1), 0);
    std::thread daemon([fd = server.fd] {
        const int client = accept(fd, nullptr, nullptr);
        if (client < 0) return;
        const std::string greeting = R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14})" "\n";
        (void)!write(client, greeting.data(), greeting.size());
        // Blocks until the client has sent something, which holds the position report back; the
        // content is not checked.
        char request[512];
        (void)!read(client, request, sizeof request);  // ?WATCH={...}
        const std::string tpv =
            R"({"class":"TPV","device":"/dev/test","mode":3,"time":"2026-12-26T05:00:00.000Z","lat":35.6762,"lon":139.6503})" "\n";
        (void)!write(client, tpv.data(), tpv.size());
        char rest[512];
        // Keeps the connection open until read returns 0 or fails, which happens once the client
        // closes its end.
        while (read(client, rest, sizeof rest) > 0) {
        }
        close(client);
    });
    Use("gpsd:127.0.0.1:" + std::to_string(server.port));
    testsupport::LogCapture log;
    GPSData::Instance().StartGPS();
    // The report's UTC time as Unix seconds: 20813 days of 86400 s plus 5 hours is 1798261200.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Count("N:35.6762 E:139.6503 Time:1798261200") == 1; },
                                       [] { Frame(0.25); }));
    float x = 0, y = 0;
    ASSERT_TRUE(GPSData::Instance().GetGPSPosition(x, y));
    EXPECT_FLOAT_EQ(y, 35.6762f);
    GPSData::Instance().StopGPS();  // closes the connection: the daemon's read ends
    // Must follow StopGPS, or the thread would stay in its read loop and the join would never
    // return. The listening socket is closed only after the thread has finished.
    daemon.join();
    close(server.fd);
}

// Parsing works on the text alone, so no fixture, clock or service is needed.
TEST(LocationSource, ParsesPositionsFilesAndGpsd) {
    EXPECT_EQ(LocationSource::Parse("none")->kind, LocationSource::Kind::None);
    // Latitude comes first, longitude second.
    const auto fixed = LocationSource::Parse("-33.9,151.2");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->kind, LocationSource::Kind::Fixed);
    EXPECT_DOUBLE_EQ(fixed->longitude, 151.2);
    // Latitude may not exceed 90 nor longitude 180; beyond that Parse gives an empty result.
    EXPECT_FALSE(LocationSource::Parse("91,0"));
    EXPECT_FALSE(LocationSource::Parse("0,181"));
    const auto gpsd = LocationSource::Parse("gpsd:gps.local:3000");
    ASSERT_TRUE(gpsd);
    EXPECT_EQ(gpsd->gpsdHost, "gps.local");
    EXPECT_EQ(gpsd->gpsdPort, "3000");
    // Without a host and port, the port falls back to 2947.
    EXPECT_EQ(LocationSource::Parse("gpsd")->gpsdPort, "2947");
    EXPECT_EQ(LocationSource::Parse("/tmp/track.txt")->kind, LocationSource::Kind::Track);
}

}  // namespace
