// SingSongEncoder: the output chosen by extension, finished AAC and MP3 songs that ffprobe reads
// with the accompaniment's length, the voice delay, and the failures that must leave no song.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AacTestSupport.h"
#include "audio/SingSongEncoder.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using Base::SingSongEncoder;
namespace fs = std::filesystem;

constexpr int kRate = 44100;

// Makes mono 16-bit samples of a sine with peak 8000, silent outside the half-open span from
// loudFrom to loudTo. Equal bounds give pure silence, while the defaults keep the tone on
// throughout.
std::vector<int16_t> Tone(double seconds, double hz, double loudFrom = 0, double loudTo = 1e9) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = t >= loudFrom && t < loudTo ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * t)) : 0;
    }
    return out;
}

// A voice recording as the sing rooms write it: "PCM", one channel, the rate, 16-bit samples.
void WriteVoice(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    // The rate is stored low byte first: 44100 is 0xAC44, so the bytes are 0x44, 0xAC, 0x00. A
    // closing zero fills the header to eight bytes, and the samples follow directly.
    const uint8_t header[8] = {'P', 'C', 'M', 1, kRate & 0xFF, (kRate >> 8) & 0xFF, (kRate >> 16) & 0xFF, 0};
    out.write(reinterpret_cast<const char*>(header), 8);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// The song decoded by the mixer, as mono: the mean of its channels.
std::vector<float> Decode(const std::string& path) {
    // Uses a mixer system of its own, apart from the encoder under test. A file that does not open
    // gives an empty vector, so callers have to check the size before they trust a measurement.
    mixer::System* system = nullptr;
    mixer::System::Create(&system);
    mixer::Sound* sound = nullptr;
    std::vector<float> out;
    if (system->CreateSound(path, mixer::mode::CreateSample, nullptr, &sound) == mixer::Result::Ok) {
        mixer::SoundFormat format;
        int channels = 0, bits = 0;
        uint32_t bytes = 0;
        sound->GetFormat(format, channels, bits);
        sound->GetLength(bytes, mixer::TimeUnit::PcmBytes);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        sound->Lock(0, bytes, &p1, &p2, &l1, &l2);
        const auto* s = static_cast<const int16_t*>(p1);
        // l1 is in bytes, so l1 / 2 is the number of 16-bit samples. The bound admits whole frames
        // only: with two channels and five samples, i takes 0 and 2 and the odd last sample is
        // left out.
        for (uint32_t i = 0; i + static_cast<uint32_t>(channels) <= l1 / 2; i += static_cast<uint32_t>(channels)) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += s[i + static_cast<uint32_t>(c)];
            // Dividing by 32768 brings the mean to the range -1 to 1, the scale of the thresholds
            // used with Rms.
            out.push_back(sum / static_cast<float>(channels) / 32768.0f);
        }
        sound->Unlock(p1, p2, l1, l2);
    }
    system->Release();
    return out;
}

// Root mean square over a window given in seconds. The end is clamped to the data, and an empty
// window yields 0, which would pass for silence; a quiet check therefore needs a length check
// before it.
double Rms(const std::vector<float>& s, double from, double to) {
    const auto a = static_cast<size_t>(from * kRate), b = std::min(s.size(), static_cast<size_t>(to * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// Holds a temporary folder for each test and builds the inputs inside it. Wav and Voice return the
// path they wrote, so they can stand directly as arguments to Encode.
class SingSongEncoderTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Wav(const std::string& name, const std::vector<int16_t>& samples) {
        EXPECT_TRUE(mixer::WriteWav16(Path(name), kRate, 1, samples));
        return Path(name);
    }
    std::string Voice(const std::string& name, const std::vector<int16_t>& samples) {
        WriteVoice(Path(name), samples);
        return Path(name);
    }
    // Runs an encoder to its end: done, or failed, or (a fault) neither within the wait limit.
    static void Finish(const SingSongEncoder& e) {
        // A timeout here ends only this helper, so tests still assert IsDone or HasFailed
        // themselves after calling it.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return e.IsDone() || e.HasFailed(); }));
    }
    static std::unique_ptr<SingSongEncoder> Encode(const std::string& accompany, const std::string& voice,
                                                   const std::string& out, int32_t delayMs = 0, int channels = 2) {
        // The encoder works on its own once constructed: no test calls a start method, they only
        // wait for its end. The volumes stay at 1.0, so the level of the input tones carries over
        // to the song.
        return std::make_unique<SingSongEncoder>(accompany, 1.0f, 1.0f, voice, 1.0f, nullptr, 1.0f, delayMs, out, 70,
                                                 kRate, channels);
    }
    testsupport::TempDir dir_;
};

TEST_F(SingSongEncoderTest, TheOutputFollowsTheExtensionInAnyCase) {
    using Kind = SingSongEncoder::OutputKind;
    struct Case { const char* path; Kind kind; int quality; };
    // AAC keeps the requested quality of 70, while MP3 turns it into 3. The bare name "mp3" has no
    // dot, so it counts as having no extension.
    for (const Case& c : {Case{"a/song.aac", Kind::Aac, 70}, Case{"song.AAC", Kind::Aac, 70},
                          Case{"song.mp3", Kind::Mp3, 3}, Case{"SONG.MP3", Kind::Mp3, 3}, Case{"song.Mp3", Kind::Mp3, 3},
                          Case{"song.wav", Kind::None, 0}, Case{"song", Kind::None, 0}, Case{"mp3", Kind::None, 0}}) {
        const auto choice = SingSongEncoder::ChooseOutput(c.path, 70);
        EXPECT_EQ(choice.kind, c.kind) << c.path;
        if (c.kind != Kind::None) EXPECT_EQ(choice.quality, c.quality) << c.path;
    }
    testsupport::LogCapture log;
    // The error is expected straight after construction, without waiting, so the type must be
    // rejected in the constructor itself.
    auto e = Encode(Wav("a.wav", Tone(0.5, 220)), Voice("v.pcm", Tone(0.5, 440)), Path("song.ogg"));
    EXPECT_TRUE(log.Has(testsupport::LogCapture::kError, "Output file type is error!"));
    EXPECT_FALSE(e->IsDone());
    EXPECT_FALSE(fs::exists(Path("song.ogg")));
}

TEST_F(SingSongEncoderTest, SongsOpenAsAacAndMp3WithTheAccompanimentsLength) {
    const std::string accompany = Wav("a.wav", Tone(2.0, 220));
    const std::string voice = Voice("v.pcm", Tone(1.5, 440));
    struct Case { const char* name; const char* format; const char* codec; int channels; };
    // The third case asks for a single channel, the others for two. The upper-case MP3 name must
    // also reach the MP3 encoder, not just pass the choice of output.
    for (const Case& c : {Case{"song.aac", "aac", "aac", 2}, Case{"song.MP3", "mp3", "mp3", 2}, Case{"mono.mp3", "mp3", "mp3", 1}}) {
        SCOPED_TRACE(c.name);
        auto e = Encode(accompany, voice, Path(c.name), 0, c.channels);
        Finish(*e);
        ASSERT_TRUE(e->IsDone());
        EXPECT_FLOAT_EQ(e->Progress(), 1.0f);
        EXPECT_FALSE(fs::exists(Path(c.name) + ".part"));
        const aactest::Probe probe = aactest::ProbeFile(Path(c.name));
        EXPECT_EQ(probe.format, c.format);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.rate, kRate);
        // The voice lasts only 1.5 s, so a length near 2.0 s shows that the accompaniment sets the
        // end. The tolerance leaves room for codec padding; one MP3 frame of 1152 samples is about
        // 26 ms.
        EXPECT_NEAR(probe.seconds, 2.0, 0.05);
    }
}

TEST_F(SingSongEncoderTest, TheVoiceDelayStartsOrSkipsTheVoice) {
    // With a silent accompaniment, whatever Rms measures in the song comes from the voice.
    const std::string accompany = Wav("a.wav", Tone(1.5, 220, 9, 9));   // silence
    const std::string voice = Voice("v.pcm", Tone(1.0, 440, 0, 0.5));   // a tone for its first 0.5 s
    struct Case { int32_t delay; double quietTo, loudFrom, loudTo; };
    // The windows keep clear of each edge by more than the codec's frame and the mixer's block.
    for (const Case& c : {Case{0, 0, 0.05, 0.45}, Case{-500, 0.45, 0.55, 0.95}, Case{500, 1.45, 0, 0}}) {
        SCOPED_TRACE(c.delay);
        const std::string out = Path("delay" + std::to_string(c.delay) + ".mp3");
        auto e = Encode(accompany, voice, out, c.delay);
        Finish(*e);
        ASSERT_TRUE(e->IsDone());
        const auto song = Decode(out);
        // Guards the quiet check, since an empty or cut song would measure as silent.
        ASSERT_GT(song.size(), static_cast<size_t>(1.4 * kRate));
        if (c.quietTo > 0) EXPECT_LT(Rms(song, 0, c.quietTo), 0.003);
        // A sine with peak 8000 has an RMS of about 8000 / 32768 / 1.414 = 0.17, well above 0.1.
        // The quiet limit of 0.003 leaves room for codec noise.
        if (c.loudTo > 0) EXPECT_GT(Rms(song, c.loudFrom, c.loudTo), 0.1);
    }
}

TEST_F(SingSongEncoderTest, AVoiceLongerThanTheAccompanimentIsCutAtItsEnd) {
    testsupport::LogCapture log;
    // The voice is twice as long as the accompaniment, so its second half must be dropped and the
    // cut logged.
    auto e = Encode(Wav("a.wav", Tone(1.0, 220)), Voice("v.pcm", Tone(2.0, 440)), Path("song.aac"));
    Finish(*e);
    ASSERT_TRUE(e->IsDone());
    EXPECT_TRUE(log.Has("after the accompaniment"));
    EXPECT_NEAR(aactest::ProbeFile(Path("song.aac")).seconds, 1.0, 0.05);
}

TEST_F(SingSongEncoderTest, InputsMissingOrNotAudioLeaveNoSong) {
    const std::string accompany = Wav("a.wav", Tone(1.0, 220));
    const std::string voice = Voice("v.pcm", Tone(1.0, 440));
    testsupport::WriteFile(dir_ / "text.wav", "this is no audio at all, only words");
    // The length of 8 is given because the literal holds zero bytes, at which a plain C string
    // would end. The layout matches WriteVoice apart from the channel count.
    testsupport::WriteFile(dir_ / "bad.pcm", std::string("PCM\x07\x44\xAC\x00\x00", 8));  // seven channels
    struct Case { std::string accompany, voice; const char* says; };
    const Case cases[] = {
        {Path("missing.wav"), voice, "the accompaniment"},
        {accompany, Path("missing.pcm"), "the voice"},
        {Path("text.wav"), voice, "the accompaniment"},
        {accompany, Path("text.wav"), "the voice"},
        {accompany, Path("bad.pcm"), "the voice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accompany + " + " + c.voice);
        // A fresh capture for each case, so that a message logged for an earlier input cannot
        // satisfy this one.
        testsupport::LogCapture log;
        auto e = Encode(c.accompany, c.voice, Path("song.mp3"));
        Finish(*e);
        EXPECT_TRUE(e->HasFailed());
        EXPECT_FALSE(e->IsDone());
        EXPECT_TRUE(log.Has(c.says));
        EXPECT_FALSE(fs::exists(Path("song.mp3")));
        EXPECT_FALSE(fs::exists(Path("song.mp3.part")));
    }
}

// In a child process whose files may not grow past 16 KiB, as on a full disk (the song needs more):
// exits with 7 when the encoder reports the failure.
[[noreturn]] void EncodeOnAFullDisk(const std::string& accompany, const std::string& voice, const std::string& out) {
    // The default action of SIGXFSZ ends the process. When it is ignored, a write past the limit
    // fails with an error instead, which is what the encoder has to notice and report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 16384;
    // Set before the encoder exists, so its output is limited from the first byte. The limit binds
    // the whole process and the hard limit is lowered too, hence the child process.
    setrlimit(RLIMIT_FSIZE, &limit);
    SingSongEncoder e(accompany, 1.0f, 1.0f, voice, 1.0f, nullptr, 1.0f, 0, out, 70, kRate, 2);
    while (!e.IsDone() && !e.HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Leaves at once, without running destructors or exit handlers. A song that finishes in spite
    // of the limit exits with 1, which the test tells apart from the expected 7.
    std::_Exit(e.HasFailed() ? 7 : 1);
}

TEST_F(SingSongEncoderTest, AFullDiskLeavesNoSongAndKeepsAnOlderOne) {
    // In this style the child runs the test binary afresh instead of continuing from a bare fork,
    // which is unreliable once threads exist. The lines before EXPECT_EXIT therefore run again in
    // the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string accompany = Wav("a.wav", Tone(3.0, 220));
    const std::string voice = Voice("v.pcm", Tone(3.0, 440));
    const std::string out = Path("song.mp3");
    testsupport::WriteFile(dir_ / "song.mp3", "an older song");
    EXPECT_EXIT(EncodeOnAFullDisk(accompany, voice, out), ::testing::ExitedWithCode(7), "");
    std::ifstream older(out);
    std::string text((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "an older song");
    EXPECT_FALSE(fs::exists(out + ".part"));
}

}  // namespace
