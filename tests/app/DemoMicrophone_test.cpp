// The demo's microphone step: the take and the finished song it writes open in ffprobe as AAC
// (ADTS) and MP3 with the durations our decoders read, and the measured delay is the file
// driver's known one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/DemoMicrophone.h"
#include "base/TimerManager.h"
#include "support/TempDir.h"

namespace {

// ffprobe's view of a file: its container, first stream's codec, rate and packet count.
nlohmann::json Probe(const std::string& path) {
    const std::string command = "ffprobe -v error -count_packets -show_entries format=format_name,duration"
                                " -show_entries stream=codec_name,sample_rate,nb_read_packets -of json '" + path + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return nlohmann::json::parse(out, nullptr, false);
}

double Number(const nlohmann::json& v) { return v.is_string() ? std::atof(v.get<std::string>().c_str()) : v.get<double>(); }

}  // namespace

TEST(DemoMicrophone, WritesAnAdtsTakeAndAnMp3SongOfTheDurationsItReports) {
    testsupport::TempDir dir;
    const DemoMicrophoneResult r = RunDemoMicrophone(DemoTakeDir(), dir.str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.delayMs, r.knownDelayMs, 10);
    // Five seconds of recording, less the driver's delay and what was still in the encoder's ring
    // when the time limit stopped it.
    EXPECT_GT(r.aacSeconds, 4.7);
    EXPECT_LE(r.aacSeconds, 5.0);

    const nlohmann::json aac = Probe(r.aacPath);
    ASSERT_FALSE(aac.is_discarded());
    EXPECT_EQ(aac["format"]["format_name"], "aac");
    ASSERT_EQ(aac["streams"].size(), 1u);
    EXPECT_EQ(aac["streams"][0]["codec_name"], "aac");
    // A raw ADTS stream has no duration of its own: its frames of 1024 samples give it.
    const double aacSeconds = Number(aac["streams"][0]["nb_read_packets"]) * 1024 / Number(aac["streams"][0]["sample_rate"]);
    EXPECT_NEAR(aacSeconds, r.aacSeconds, 0.05);

    const nlohmann::json mp3 = Probe(r.mp3Path);
    ASSERT_FALSE(mp3.is_discarded());
    EXPECT_EQ(mp3["format"]["format_name"], "mp3");
    EXPECT_EQ(mp3["streams"][0]["codec_name"], "mp3");
    EXPECT_NEAR(Number(mp3["format"]["duration"]), r.mp3Seconds, 0.05);
    EXPECT_NEAR(r.mp3Seconds, 7.0, 0.1);  // the song's length: the voice ends before it
}
