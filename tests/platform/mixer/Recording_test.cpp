// Recording drivers: the WAV files the file driver takes or refuses, its delivery delay, what
// follows the file's end, a one-shot record sound filling up, and a system without a driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"

using namespace mixer;

namespace {

// Runs the mixer's recording calls from end to end on WAV files made on the spot. WriteWav builds
// a file in a temporary folder, RecordSource::FromFile turns it into a source, and Recorder hands
// that source to a system, makes a record sound in the driver's format and starts recording into
// it. Samples arrive as time passes, so the tests poll the position or the recording flag and then
// read single frames back through Lock. The source has to be set before the driver is asked for
// its format, and the sound has to exist before recording starts.
void Put(std::string& s, uint32_t v, int bytes) {
    // The lowest byte goes first, as RIFF fields need it: 16 in four bytes becomes 10 00 00 00 in
    // hex. With three bytes the top byte of v is dropped, which gives one 24-bit sample.
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A PCM WAV of `frames` frames, every sample `value` (full scale = 1 << (bits - 1)); cut drops
// that many bytes from the end of the data.
void WriteWav(const std::string& path, int rate, int channels, int bits, int frames, int value, size_t cut = 0) {
    const uint32_t bytes = static_cast<uint32_t>(frames * channels * bits / 8);
    std::string h = "RIFF";
    // The RIFF size counts all that follows it: 4 bytes of "WAVE", 24 of the format chunk with its
    // header and 8 of the data chunk's header make 36, then the data.
    Put(h, 36 + bytes, 4);
    h += "WAVEfmt ";
    Put(h, 16, 4);
    // Format tag 1 is integer PCM, whose chunk body is the 16 bytes announced just before.
    Put(h, 1, 2);
    Put(h, static_cast<uint32_t>(channels), 2);
    Put(h, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 44100 Hz mono at 16 bits gives 88200 and 2.
    Put(h, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    Put(h, static_cast<uint32_t>(channels * bits / 8), 2);
    Put(h, static_cast<uint32_t>(bits), 2);
    h += "data";
    Put(h, bytes, 4);
    for (int i = 0; i < frames * channels; ++i) Put(h, static_cast<uint32_t>(value), bits / 8);
    h.resize(h.size() - cut);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before a test opens it.
    std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
}

// Owns one system for the length of a test and releases it at the end. Start has to succeed before
// Sample is called, because buffer stays null until then.
struct Recorder {
    System* system = nullptr;
    Sound* buffer = nullptr;
    Recorder() {
        System::Create(&system);
        system->SetOutput(OutputType::NoSound);
        system->Init(32);
    }
    ~Recorder() { system->Release(); }
    // A record sound of `frames` 16-bit frames.
    Result Start(const RecordSource& source, uint32_t frames, bool loop) {
        // The first step that fails ends Start with its own result, so the test's assertion shows
        // that result and not a later one.
        if (const Result r = system->SetRecordSource(source); r != Result::Ok) return r;
        std::string name;
        int rate = 0, channels = 0;
        if (const Result r = system->GetRecordDriverInfo(0, name, rate, channels); r != Result::Ok) return r;
        CreateSoundInfo info;
        // The length is in bytes, two for each sample: 200 frames of a stereo file need 200 * 2 *
        // 2 = 800. A 24-bit file gets the same two bytes, since its samples arrive as 16-bit.
        info.length = frames * static_cast<uint32_t>(channels) * 2;
        info.channels = channels;
        info.defaultFrequency = rate;
        // Looping is stated twice, in the sound's mode here and in the RecordStart call below;
        // both come from the same flag so that they agree.
        const Mode m = mode::OpenUser | (loop ? mode::LoopNormal : mode::LoopOff);
        if (const Result r = system->CreateSound("mic", m, &info, &buffer); r != Result::Ok) return r;
        return system->RecordStart(0, buffer, loop);
    }
    // Drops the call's result, so a disconnect does not show here. A test that waits for one calls
    // GetRecordPosition itself.
    uint32_t Position() {
        uint32_t pos = 0;
        system->GetRecordPosition(0, pos);
        return pos;
    }
    // Reads one frame of a mono sound: frame 10 is the two bytes at offset 20. In a stereo sound
    // the same offset would fall in frame 5. A failed lock gives 0, the same value as silence.
    int16_t Sample(uint32_t frame) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        int16_t v = 0;
        if (buffer->Lock(frame * 2, 2, &p1, &p2, &l1, &l2) == Result::Ok) {
            std::memcpy(&v, p1, 2);
            buffer->Unlock(p1, p2, l1, l2);
        }
        return v;
    }
};

}  // namespace

// An accepted file must appear as exactly one driver that reports the file's own rate and channel
// count. A refused one must give the expected result, with a description that names its path.
TEST(Recording, FileDriverTakesTheFormatsAMicrophoneHasAndRefusesTheRest) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        int rate, channels, bits;
        size_t cut;
        Result expected;
    } cases[] = {
        {"mono16", 44100, 1, 16, 0, Result::Ok},   {"bits24", 48000, 1, 24, 0, Result::Ok},
        {"rate8k", 8000, 1, 16, 0, Result::Ok},    {"stereo", 22050, 2, 16, 0, Result::Ok},
        {"six", 48000, 6, 16, 0, Result::ErrFormat}, {"rate4k", 4000, 1, 16, 0, Result::ErrFormat},
        {"cut", 16000, 1, 16, 100, Result::ErrFileBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".wav")).string();
        WriteWav(path, c.rate, c.channels, c.bits, 1000, 0);
        // Shortens the file but not the size in its header: 44 bytes of header and 2000 of data go
        // from 2044 to 1944, while the header still promises 2000.
        if (c.cut) std::filesystem::resize_file(path, std::filesystem::file_size(path) - c.cut);
        RecordSource source;
        ASSERT_EQ(RecordSource::FromFile(path, 0, RecordFileEnd::Silence, source), c.expected);
        if (c.expected != Result::Ok) {
            EXPECT_NE(RecordSource::Describe(path, c.expected).find(path), std::string::npos);
            continue;
        }
        Recorder r;
        ASSERT_EQ(r.system->SetRecordSource(source), Result::Ok);
        int drivers = 0, rate = 0, channels = 0;
        std::string name;
        EXPECT_EQ(r.system->GetRecordNumDrivers(drivers), Result::Ok);
        EXPECT_EQ(drivers, 1);
        ASSERT_EQ(r.system->GetRecordDriverInfo(0, name, rate, channels), Result::Ok);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        // With one driver, 0 is the only index in range and 1 is the first beyond it.
        EXPECT_EQ(r.system->GetRecordDriverInfo(1, name, rate, channels), Result::ErrRecordNotFound);
    }
    RecordSource none;
    EXPECT_EQ(RecordSource::FromFile((dir / "absent.wav").string(), 0, RecordFileEnd::Silence, none),
              Result::ErrFileNotFound);
}

TEST(Recording, TwentyFourBitSamplesArriveAsSixteenBit) {
    testsupport::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    WriteWav(path, 16000, 1, 24, 1600, 0x200000);  // a quarter of full scale
    RecordSource source;
    ASSERT_EQ(RecordSource::FromFile(path, 0, RecordFileEnd::Disconnect, source), Result::Ok);
    Recorder r;
    // The sound has room for 16000 frames and the file holds 1600 without repeating, so the
    // position cannot wrap and frame 10 is written only once.
    ASSERT_EQ(r.Start(source, 16000, true), Result::Ok);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r.Position() >= 100; }));
    // 0x200000 without its low eight bits is 0x2000, which is 8192. The tolerance of 1 leaves room
    // for rounding.
    EXPECT_NEAR(r.Sample(10), 8192, 1);
}

TEST(Recording, NothingArrivesBeforeTheDeliveryDelay) {
    testsupport::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    WriteWav(path, 8000, 1, 16, 8000, 1000);
    RecordSource source;
    ASSERT_EQ(RecordSource::FromFile(path, 300, RecordFileEnd::Silence, source), Result::Ok);
    Recorder r;
    // Taken before Start, so the measured span covers the whole delay. Only a lower bound is
    // checked, and a slow machine can only lengthen the span.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(r.Start(source, 8000, true), Result::Ok);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r.Position() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(Recording, AfterTheFileComesItsStartAgainSilenceOrADisconnect) {
    testsupport::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    WriteWav(path, 8000, 1, 16, 400, 1000);  // 50 ms
    struct Case {
        RecordFileEnd end;
        int16_t after;  // the sample 100 frames past the file's end
    } cases[] = {{RecordFileEnd::Loop, 1000}, {RecordFileEnd::Silence, 0}, {RecordFileEnd::Disconnect, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        RecordSource source;
        ASSERT_EQ(RecordSource::FromFile(path, 0, c.end, source), Result::Ok);
        Recorder r;
        // The sound lasts one second against the file's 50 ms, so the frames read below still hold
        // what was first written there.
        ASSERT_EQ(r.Start(source, 8000, true), Result::Ok);
        if (c.end == RecordFileEnd::Disconnect) {
            uint32_t pos = 0;
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return r.system->GetRecordPosition(0, pos) == Result::ErrRecordDisconnected; }));
            // The position is still filled in when the call reports the disconnect, and it stops
            // at exactly the file's 400 frames.
            EXPECT_EQ(pos, 400u);
            // Starts as true, so the false expected below must have been written by the call.
            bool recording = true;
            EXPECT_EQ(r.system->IsRecording(0, recording), Result::Ok);
            EXPECT_FALSE(recording);
        } else {
            // Waiting for 600 makes sure that frame 500, read below, has been delivered.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return r.Position() >= 600; }));
        }
        EXPECT_EQ(r.Sample(399), 1000);
        // Frame 500 is frame 100 of the second pass when the file loops. After a disconnect
        // nothing was delivered there.
        EXPECT_EQ(r.Sample(500), c.after);
    }
}

TEST(Recording, ALoopingRecordSoundsPositionStaysBelowItsLength) {
    // A reader that locks from the position it saw must never be handed the sound's end: with
    // a 4-frame sound, about a quarter of the deliveries end exactly on its last frame.
    testsupport::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    WriteWav(path, 8000, 1, 16, 8000, 1000);
    RecordSource source;
    ASSERT_EQ(RecordSource::FromFile(path, 0, RecordFileEnd::Silence, source), Result::Ok);
    Recorder r;
    ASSERT_EQ(r.Start(source, 4, true), Result::Ok);
    uint32_t highest = 0;
    // Polled without a pause, since a position equal to the length might show only briefly. At
    // 8000 Hz, 150 ms carry 1200 frames, or 300 rounds of the 4-frame sound, and the one-second
    // file does not run out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) highest = std::max(highest, r.Position());
    EXPECT_LT(highest, 4u);
}

TEST(Recording, AOneShotRecordSoundEndsTheRecordingWhenFull) {
    testsupport::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    WriteWav(path, 8000, 2, 16, 4000, 500);
    RecordSource source;
    ASSERT_EQ(RecordSource::FromFile(path, 0, RecordFileEnd::Silence, source), Result::Ok);
    Recorder r;
    // 200 frames fill in 25 ms while the file lasts 500 ms, so it is the full sound that ends the
    // recording, not the end of the file.
    ASSERT_EQ(r.Start(source, 200, false), Result::Ok);
    bool recording = true;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r.system->IsRecording(0, recording) == Result::Ok && !recording; }));
    // Counted in frames, not in samples (400) or bytes (800). Unlike a looping sound, a full
    // one-shot sound does report its length as the position.
    EXPECT_EQ(r.Position(), 200u);
}

TEST(Recording, WithoutADriverNothingRecords) {
    Recorder r;
    ASSERT_EQ(r.system->SetRecordSource(RecordSource::None()), Result::Ok);
    int drivers = -1;
    EXPECT_EQ(r.system->GetRecordNumDrivers(drivers), Result::Ok);
    EXPECT_EQ(drivers, 0);
    CreateSoundInfo info;
    info.length = 1000;
    info.channels = 1;
    info.defaultFrequency = 8000;
    Sound* buffer = nullptr;
    // A record sound can be made without any driver; it is RecordStart that refuses.
    ASSERT_EQ(r.system->CreateSound("", mode::OpenUser | mode::LoopNormal, &info, &buffer), Result::Ok);
    EXPECT_EQ(r.system->RecordStart(0, buffer, true), Result::ErrRecordNotFound);
    uint32_t pos = 7;
    EXPECT_EQ(r.system->GetRecordPosition(0, pos), Result::ErrRecordNotFound);
    // The machine's capture devices: whatever SDL reports, counting and asking never fail.
    ASSERT_EQ(r.system->SetRecordSource(RecordSource{}), Result::Ok);
    EXPECT_EQ(r.system->GetRecordNumDrivers(drivers), Result::Ok);
    // A machine may have no capture device, so 0 is a valid count here.
    EXPECT_GE(drivers, 0);
}
