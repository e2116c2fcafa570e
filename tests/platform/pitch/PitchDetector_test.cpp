// The pitch detector on sung-like takes: accuracy under vibrato and noise, the record grid at
// rates that do not divide into records, and what noise, silence and broken samples give.
#include "platform/pitch/PitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "support/SungTake.h"

namespace {

using testsupport::SongNote;
using testsupport::TakeOptions;

// Feeds made-up singing, noise and broken samples to the pitch detector and checks the records
// that come out. Detector makes a detector for a sample rate, and Detect pushes a whole take
// through one in blocks and returns its records, which a test compares with the take's known notes
// or with another run. The threaded test instead calls Process on one thread while another polls
// the record count and the current record.
std::unique_ptr<pitch::PitchDetector> Detector(int rate, int perSecond = 100) {
    auto made = pitch::PitchDetector::Create(rate, perSecond);
    EXPECT_TRUE(made.ok());
    // EXPECT_TRUE does not stop the function, so a refused rate comes back as null and the value
    // of a failed result is never touched.
    return made.ok() ? std::move(made.value()) : nullptr;
}

std::vector<pitch::PitchRecord> Detect(const testsupport::Take& take, size_t block = 512) {
    auto detector = Detector(take.rate);
    const std::vector<float> x = testsupport::ToFloats(take.samples);
    // The last block is cut to what is left: 1000 samples in blocks of 512 go in as 512 and 488.
    for (size_t at = 0; at < x.size(); at += block) detector->Process(x.data() + at, std::min(block, x.size() - at));
    return detector->Records();
}

class PitchAccuracy : public ::testing::TestWithParam<int> {};

// Every semitone of a voice's range, sung with vibrato of +-30 cents under 20 dB SNR noise.
TEST_P(PitchAccuracy, VoicedRecordsStayWithinHalfASemitone) {
    const int rate = GetParam();
    std::vector<SongNote> notes;
    // 37 notes start two seconds apart and last 1.6, which leaves 0.4 seconds between neighbours.
    // Note 46 is sung from 2.0 to 3.6.
    for (int m = 45; m <= 81; ++m) notes.push_back({(m - 45) * 2.0, (m - 45) * 2.0 + 1.6, static_cast<double>(m)});
    TakeOptions o;
    o.rate = rate;
    o.vibratoCents = 30;
    o.snrDb = 20;
    const testsupport::Take take = testsupport::SingTake(notes, o);
    // Serves only to ask for the window size; Detect makes a detector of its own for the records.
    auto detector = Detector(rate);
    const std::vector<pitch::PitchRecord> records = Detect(take);
    const size_t window = detector->WindowSize();

    int sung = 0, voiced = 0, within = 0, octave = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        // The sample at which record i ends, rounded down: at 22050 Hz record 0 ends at 220 and
        // record 1 at 441.
        const size_t end = static_cast<size_t>((i + 1) * static_cast<int64_t>(rate) / 100);
        // The window would begin before the first sample, and the unsigned subtraction below would
        // wrap.
        if (end < window) continue;
        bool whole = true;  // the window lies inside one sung note
        // The truth is 0 where nothing is sung. Steps of 8 samples cannot jump over a pause of 0.4
        // seconds, which is 8820 samples at 22050 Hz.
        for (size_t k = end - window; k < end && whole; k += 8) whole = take.truth[k] != 0;
        if (!whole) continue;
        ++sung;
        if (!records[i].Voiced()) continue;
        ++voiced;
        // Vibrato moves the pitch within a window, so the record is compared with the truth at the
        // window's middle.
        const double error = records[i].Semitones() - take.truth[end - window / 2];
        if (std::fabs(error) <= 0.5) ++within;
        // Off by one or two octaves, give or take a semitone: 57 heard as 69 counts, and so does
        // 57 heard as 33.
        if (std::fabs(std::fabs(error) - 12) <= 1 || std::fabs(std::fabs(error) - 24) <= 1) ++octave;
    }
    // Keeps the percentages below from passing on a handful of windows. The notes last 59.2
    // seconds in all, so at most about 5920 records could count.
    ASSERT_GT(sung, 2000);
    EXPECT_GE(voiced, sung * 95 / 100) << "voiced windows found";
    EXPECT_GE(within, voiced * 99 / 100) << "within +-50 cents";
    // Fewer than one voiced record in a hundred, compared without a division that would round.
    EXPECT_LT(octave * 100, voiced) << "octave errors";
}

INSTANTIATE_TEST_SUITE_P(Rates, PitchAccuracy, ::testing::Values(22050, 44100));

// Records stay on the grid of 100 per second at rates where a record is not a whole number of
// samples, and blocks of any size give the records one block gives.
TEST(PitchDetector, RecordGridIsIndependentOfBlockSizes) {
    TakeOptions o;
    // At 100 records per second this rate gives 220.5 samples to a record.
    o.rate = 22050;
    o.leadSeconds = 0.2;
    const testsupport::Take take = testsupport::SingTake({{0, 3, 57}, {3.2, 6, 62}}, o);
    const std::vector<pitch::PitchRecord> whole = Detect(take, take.samples.size());
    EXPECT_EQ(whole.size(), take.samples.size() * 100 / 22050);
    // 220 and 221 lie on either side of the 220.5 samples of a record, 1 and 7 split it into many
    // calls, and 4096 covers more than 18 records at once.
    for (size_t block : {1u, 7u, 220u, 221u, 4096u}) {
        const std::vector<pitch::PitchRecord> split = Detect(take, block);
        ASSERT_EQ(split.size(), whole.size()) << "block " << block;
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(split[i].note, whole[i].note) << "block " << block << " record " << i;
            ASSERT_EQ(split[i].cents, whole[i].cents) << "block " << block << " record " << i;
        }
    }
    EXPECT_EQ(whole[60].note, 57) << "sung A3 at 0.6 s";
    EXPECT_EQ(whole[60].cents, 0);
}

TEST(PitchDetector, NoiseSilenceAndBrokenSamplesGiveNoPitch) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    const std::vector<float> noise = testsupport::ToFloats(testsupport::NoiseTake(22050, 4, 0.1, 5).samples);
    std::vector<float> broken(22050, std::numeric_limits<float>::quiet_NaN());
    // Every third sample is infinite and the others are NaN, so the detector meets both kinds side
    // by side.
    for (size_t i = 0; i < broken.size(); i += 3) broken[i] = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"white noise", noise}, {"silence", std::vector<float>(22050, 0.0f)}, {"not numbers", broken}};
    for (const Case& c : cases) {
        auto detector = Detector(22050);
        detector->Process(c.samples.data(), c.samples.size());
        const std::vector<pitch::PitchRecord> records = detector->Records();
        size_t voiced = 0;
        for (const auto& r : records) voiced += r.Voiced() ? 1 : 0;
        // Samples without a pitch still move the grid on: 22050 of them give 100 records, broken
        // or not.
        EXPECT_EQ(records.size(), c.samples.size() * 100 / 22050) << c.name;
        // At most one record in a hundred may be voiced, which is a single one for the one-second
        // inputs.
        EXPECT_LE(voiced * 100, records.size()) << c.name;
    }
}

TEST(PitchDetector, RefusesRatesItCannotServe) {
    EXPECT_FALSE(pitch::PitchDetector::Create(0, 100).ok());
    EXPECT_FALSE(pitch::PitchDetector::Create(44100, 0).ok());
    EXPECT_FALSE(pitch::PitchDetector::Create(1000000, 100).ok());
    EXPECT_TRUE(pitch::PitchDetector::Create(8000, 100).ok());
}

// The listener hears every record in order on the producer's thread while other threads read.
TEST(PitchDetector, ListenerAndReadersSeeEveryRecordInOrder) {
    TakeOptions o;
    o.rate = 16000;
    const testsupport::Take take = testsupport::SingTake({{0, 4, 60}}, o);
    const std::vector<float> x = testsupport::ToFloats(take.samples);
    auto detector = Detector(16000);
    std::vector<pitch::PitchRecord> heard;
    // The list has no lock. The listener is set before the producer starts, only the producer's
    // calls append to it, and it is read after the join.
    detector->SetRecordListener([&heard](const pitch::PitchRecord& r) { heard.push_back(r); });
    std::thread producer([&] {
        for (size_t at = 0; at < x.size(); at += 160) detector->Process(x.data() + at, std::min<size_t>(160, x.size() - at));
    });
    size_t seen = 0;
    while (seen < x.size() * 100 / 16000) {
        const size_t count = detector->RecordCount();
        // The count may stand still between two polls but must never go back.
        ASSERT_GE(count, seen);
        seen = count;
        (void)detector->Current();
        std::this_thread::yield();
    }
    producer.join();
    const std::vector<pitch::PitchRecord> records = detector->Records();
    ASSERT_EQ(heard.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(heard[i].note, records[i].note);
    EXPECT_EQ(detector->Current().note, records.back().note);
}

}  // namespace
