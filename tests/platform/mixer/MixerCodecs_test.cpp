// Compressed formats through the mixer's decoders: a tone encoded here with libavcodec's own
// encoders (MP3, Ogg Vorbis, AAC in ADTS), opened in every mode. A format whose encoder this
// build lacks is skipped, never faked.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "platform/mixer/Channel.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "support/AudioEncoder.h"
#include "support/TempDir.h"

using namespace mixer;

namespace {

constexpr int kRate = 44100;

// Writes one second of a 440 Hz stereo tone; false when the encoder is missing.
bool EncodeTone(const std::string& path, const char* encoderName, const char* muxer) {
    return testsupport::EncodeAudio(path, encoderName, muxer, kRate, 128000, [](int frame, int) {
        return 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * frame / kRate));
    });
}

}  // namespace

TEST(MixerCodecs, EncodedTonesDecodeToTheirLengthAndPitch) {
    struct Case {
        const char* name;
        const char* encoder;
        const char* muxer;
        const char* file;
    } cases[] = {
        {"mp3", "libmp3lame", "mp3", "tone.mp3"},
        {"ogg", "libvorbis", "ogg", "tone.ogg"},
        {"aac", "aac", "adts", "tone.aac"},
    };
    testsupport::TempDir dir;
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    ASSERT_EQ(system->SetOutput(OutputType::NoSoundNrt), Result::Ok);
    ASSERT_EQ(system->Init(32), Result::Ok);
    int encoded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.file).string();
        if (!EncodeTone(path, c.encoder, c.muxer)) {
            std::printf("encoder %s is not in this build: %s skipped\n", c.encoder, c.name);
            continue;
        }
        ++encoded;
        for (Mode m : {mode::CreateSample, mode::CreateStream | mode::AccurateTime, mode::CreateCompressed | mode::AccurateTime}) {
            Sound* sound = nullptr;
            ASSERT_EQ(system->CreateSound(path, m, nullptr, &sound), Result::Ok) << m;
            uint32_t frames = 0;
            ASSERT_EQ(sound->GetLength(frames, TimeUnit::Pcm), Result::Ok);
            // Encoder delay and padding add at most a few frames' worth.
            EXPECT_NEAR(static_cast<double>(frames), kRate, 3000.0) << m;
            float frequency = 0;
            EXPECT_EQ(sound->GetDefaults(frequency), Result::Ok);
            EXPECT_EQ(frequency, static_cast<float>(kRate));
            SoundFormat format;
            int channels = 0, bits = 0;
            EXPECT_EQ(sound->GetFormat(format, channels, bits), Result::Ok);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(bits, 16);
            Channel ch;
            ASSERT_EQ(system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
            system->SetUpdateFrames(10000);
            system->Update();
            uint32_t pos = 0;
            EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
            EXPECT_EQ(pos, 10000u);
            ASSERT_EQ(sound->Release(), Result::Ok);
        }
        // The decoded samples carry the tone: count zero crossings over one channel.
        Sound* sample = nullptr;
        ASSERT_EQ(system->CreateSound(path, mode::CreateSample, nullptr, &sample), Result::Ok);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(sample->Lock(0, 4 * 30000, &p1, &p2, &l1, &l2), Result::Ok);
        const auto* s = static_cast<const int16_t*>(p1);
        int crossings = 0;
        for (uint32_t i = 4000; i + 1 < 26000; ++i)
            if ((s[2 * i] < 0) != (s[2 * i + 2] < 0)) ++crossings;
        sample->Unlock(p1, p2, l1, l2);
        // 22000 frames of 440 Hz: about 439 crossings.
        EXPECT_NEAR(crossings, 2 * 440.0 * 22000 / kRate, 6.0);
        sample->Release();
    }
    system->Release();
    if (encoded == 0) GTEST_SKIP() << "no encoder for any compressed format in this build";
}
