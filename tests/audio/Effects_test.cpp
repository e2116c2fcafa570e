// Renders through the voice group to a WAV file and checks what the effect units really did.
#include <complex>

#include "AudioTestSupport.h"

using Base::GroupName;
using Base::SoundType;

namespace audiotest {
namespace {

constexpr size_t kFft = 8192;

// Left channel of the rendered file.
std::vector<float> Render(const std::string& out) {
    mixer::WavData wav;
    EXPECT_EQ(mixer::ReadWav(out, wav), mixer::Result::Ok);
    std::vector<float> left;
    for (size_t i = 0; i + 1 < wav.samples.size(); i += 2) left.push_back(wav.samples[i]);
    return left;
}

// Frequency of the strongest bin of a Hann-windowed DFT of kFft samples from `start`.
double DominantHz(const std::vector<float>& x, size_t start) {
    double best = 0;
    size_t bestBin = 0;
    for (size_t bin = 1; bin < kFft / 8; ++bin) {  // up to ~2.7 kHz
        std::complex<double> sum;
        for (size_t n = 0; n < kFft; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * n / (kFft - 1));
            sum += w * x[start + n] * std::polar(1.0, -2 * M_PI * bin * n / kFft);
        }
        if (std::abs(sum) > best) best = std::abs(sum), bestBin = bin;
    }
    return static_cast<double>(bestBin) * kRate / kFft;
}

// Index after the last sample louder than -60 dB.
size_t TailEnd(const std::vector<float>& x) {
    size_t end = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.001f) end = i + 1;
    return end;
}

class EffectsTest : public AudioTest {
protected:
    // Plays the tone on the voice group into a fresh WAV output for `seconds`.
    std::vector<float> Through(const std::string& tone, double seconds, void (*setup)()) {
        Manager().Release();
        const std::string out = (dir_ / ("out" + std::to_string(renders_++) + ".wav")).string();
        Start(mixer::OutputType::WavWriter, out, 4410);
        setup();
        EXPECT_NE(Manager().LoadSound(tone, SoundType::Samples, true), nullptr);
        Manager().PlaySound(tone, GroupName::SingVoice);
        Pump(static_cast<int>(seconds * 10));
        Manager().Release();  // closes the file
        Start(mixer::OutputType::NoSoundNrt, "");
        return Render(out);
    }
    int renders_ = 0;
};

TEST_F(EffectsTest, VoicePitchRatioTwoMovesTheToneAnOctaveUp) {
    const std::string tone = Tone("a440.wav", 1.5);
    const double binHz = static_cast<double>(kRate) / kFft;
    const auto dry = Through(tone, 1.5, [] {});
    ASSERT_GT(dry.size(), 22050 + kFft);
    EXPECT_NEAR(DominantHz(dry, 22050), 440.0, binHz);
    const auto shifted = Through(tone, 1.5, [] { Manager().SetVoicePitch(2.0f); });
    ASSERT_GT(shifted.size(), 22050 + kFft);
    EXPECT_NEAR(DominantHz(shifted, 22050), 880.0, binHz);
}

TEST_F(EffectsTest, ReverbLengthensTheTail) {
    const std::string tone = Tone("a440.wav", 0.5);
    const auto dry = Through(tone, 2.5, [] {});
    const auto wet = Through(tone, 2.5, [] {
        const Base::ReverbParams hall(2000, 20, 40, 5000, 80, 100, 100, 250, 0, 20000, 80, -6, 0);
        Manager().SetVoiceReverb(&hall);
    });
    const size_t dryEnd = TailEnd(dry), wetEnd = TailEnd(wet);
    EXPECT_NEAR(static_cast<double>(dryEnd), 22050.0, 100.0);
    EXPECT_GT(wetEnd, dryEnd + kRate / 5);  // at least 200 ms of tail
}

}  // namespace
}  // namespace audiotest
