// The codec plug-ins that SoundManager::Init registers: voice recordings with the "PCM" header and
// ADTS streams open by name through the sound manager, whole or streamed; files of other
// kinds still reach the mixer's own decoders; broken ones are refused without a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "AacTestSupport.h"
#include "AudioTestSupport.h"
#include "platform/mixer/System.h"

namespace {

using Base::SoundType;

// Builds its input files as byte strings, writes them to the temporary directory and opens them
// through the sound manager, which the base fixture's SetUp has already initialised, so the codecs
// are registered before each test body runs.
class CodecPluginsTest : public audiotest::AudioTest {
protected:
    std::string Write(const std::string& name, const std::string& bytes) { return File(name, bytes); }
    // Lays out an 8-byte header, then the raw 16-bit samples: "PCM", one channel byte, and the
    // rate low byte first, so 44100 (0xAC44) becomes 44 AC 00 00.
    static std::string Voice(const std::vector<int16_t>& samples, uint8_t channels = 1, uint32_t rate = 44100) {
        std::string bytes = "PCM";
        bytes += static_cast<char>(channels);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((rate >> (8 * i)) & 0xFF);
        bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        return bytes;
    }
    // GetData's result is used as a byte count, hence the halving; a short read gives a shorter
    // vector, which an equality check against the source then catches.
    static std::vector<int16_t> Data(Base::Sound& sound) {
        std::vector<uint8_t> bytes(static_cast<size_t>(sound.samples) * static_cast<size_t>(sound.channels) * 2);
        const uint32_t got = sound.GetData(bytes, 0, sound.samples);
        std::vector<int16_t> out(got / 2);
        std::memcpy(out.data(), bytes.data(), got);
        return out;
    }
};

TEST_F(CodecPluginsTest, InitRegistersThePcmAndAacCodecsByPriority) {
    mixer::System* system = Manager().GetSystem();
    ASSERT_NE(system, nullptr);
    int count = 0;
    ASSERT_EQ(system->GetNumCodecs(count), mixer::Result::Ok);
    ASSERT_EQ(count, 2);
    const mixer::CodecDescription* codec = nullptr;
    uint32_t priority = 0;
    // Index 0 must be the entry with the lower priority number: 10000 for PCM, then 10001 for AAC.
    ASSERT_EQ(system->GetCodec(0, codec, priority), mixer::Result::Ok);
    EXPECT_EQ(priority, 10000u);
    EXPECT_STREQ(codec->name, "PCM voice recording");
    ASSERT_EQ(system->GetCodec(1, codec, priority), mixer::Result::Ok);
    EXPECT_EQ(priority, 10001u);
    EXPECT_STREQ(codec->name, "AAC (ADTS)");
}

TEST_F(CodecPluginsTest, AVoiceRecordingOpensSampleForSample) {
    const auto pcm = audiotest::ToneSamples(0.5, 300, 1);
    for (const SoundType type : {SoundType::Samples, SoundType::Stream, SoundType::Compressed}) {
        const std::string name = "voice" + std::to_string(static_cast<int>(type)) + ".pcm";
        // The extra byte is half a 16-bit sample and must not count: 0.5 s at 44100 Hz stays 22050
        // samples.
        auto sound = Manager().LoadSound(Write(name, Voice(pcm) + "x"), type, true);  // an odd byte at the end
        ASSERT_NE(sound, nullptr) << name;
        EXPECT_EQ(sound->frequency, 44100);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->samples, pcm.size());
        if (type == SoundType::Samples) EXPECT_EQ(Data(*sound), pcm);
    }
}

TEST_F(CodecPluginsTest, AnAdtsStreamWithGarbageOpensWithEveryFramesSamples) {
    const auto pcm = aactest::SpeechLike(1.0, 44100);
    const auto frames = aactest::EncodeFrames(pcm, 44100, 1);
    // The last garbage byte is 0xFF, right before the first frame's own 0xFF, so a search for the
    // sync pattern meets a false start one byte early.
    std::string bytes = "\x01\x02\xFF";
    for (size_t i = 0; i < frames.size(); ++i) {
        bytes.append(frames[i].begin(), frames[i].end());
        if (i == 10) bytes += "garbage between frames";
    }
    // These 20 bytes hold the 7-byte header and only 13 bytes after it; the expected sample count
    // leaves this piece out.
    bytes.append(frames[0].begin(), frames[0].begin() + 20);  // cut short at the end
    for (const SoundType type : {SoundType::Samples, SoundType::Stream}) {
        auto sound = Manager().LoadSound(Write("take" + std::to_string(static_cast<int>(type)) + ".aac", bytes), type, true, false, true);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->frequency, 44100);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->samples, frames.size() * 1024);
        // AAC is lossy and delays the signal, so the samples are compared by SNR, at the best
        // shift of up to two 1024-sample frames, and not for equality.
        if (type == SoundType::Samples) EXPECT_GT(aactest::BestSnr(pcm, Data(*sound), 2048), 12.0);
    }
}

TEST_F(CodecPluginsTest, OtherFilesStillOpenAndBrokenOnesAreRefused) {
    // A WAV whose samples spell a header that passes the ADTS byte tests (0xFF 0xF1 ... 0xFC).
    std::vector<int16_t> tricky(4410, 0);
    // The length field decodes to 0x02 << 3 = 16 bytes, a plausible frame size; the eight bytes
    // overwrite samples 100 to 103.
    const uint8_t fake[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x00};
    std::memcpy(tricky.data() + 100, fake, sizeof fake);
    const std::string wav = (dir_ / "tricky.wav").string();
    ASSERT_TRUE(mixer::WriteWav16(wav, 44100, 1, tricky));
    auto sound = Manager().LoadSound(wav, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->samples, tricky.size());
    EXPECT_EQ(Data(*sound), tricky);

    struct Case { const char* name; std::string bytes; };
    // In order: a header cut off before the rate, zero channels, a rate of 16 Hz, and an ADTS
    // frame whose 7 + 9 bytes match its stated length of 16 but whose payload is filler. The
    // explicit lengths keep the zero bytes, at which a plain literal would end.
    const Case broken[] = {
        {"header.pcm", "PCM\x01"},
        {"channels.pcm", std::string("PCM\x00\x44\xAC\x00\x00", 8)},
        {"rate.pcm", std::string("PCM\x01\x10\x00\x00\x00", 8) + "abcd"},
        {"frame.aac", std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\x55')},
    };
    for (const Case& c : broken) EXPECT_EQ(Manager().LoadSound(Write(c.name, c.bytes), SoundType::Samples, true), nullptr) << c.name;
}

}  // namespace
