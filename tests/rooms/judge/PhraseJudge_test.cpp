// The judge over placements: scores of known coverings, the -1 and zero-length rules, and the
// sweep against the plain one that walks every sung note from the first for each phrase.
#include "rooms/judge/PhraseJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>

#include "support/LogCapture.h"

namespace {

// Every placement, every phrase, every sung note from the first: the judge without its shortcut.
float PlainJudge(const std::vector<SingPhrase>& phrases, const std::vector<SingNote>& sung) {
    // Stays -1 unless some phrase with a length is scored. A phrase that has length but no covered
    // note gives 0 instead.
    double score = -1;
    // The sung notes must not be empty and must be in time order, since the range of placements
    // comes from the first start and the last end.
    const double s = sung.front().startTime, e = sung.back().endTime;
    // Sung notes from 0 to 4 s give i = 0..54, so the phrase's start c runs from -3.0 to 2.4 in
    // steps of 0.1 s.
    for (int i = 0; i <= static_cast<int>(std::floor((e - s) / 0.1)) + 14; ++i) {
        const double c = s + i * 0.1 - 3.0;
        // The time scale d runs from 0.5 to 2.9.
        for (int j = 0; j <= 24; ++j) {
            const double d = j * 0.1 + 0.5;
            for (const SingPhrase& p : phrases) {
                std::map<int, double> sums;
                double best = 0, total = 0;
                // k moves only forward within a phrase, so a phrase note placed earlier than the
                // one before it does not see sung notes already passed. The judge has to agree on
                // this for out-of-order songs.
                size_t k = 0;
                for (const SingNote& n : p) {
                    total += d * (n.endTime - n.startTime);
                    // With c = 1 and d = 2, a note at 11 to 11.9 in a phrase starting at 10 lands
                    // on 3 to 4.8.
                    const double o = c + d * (n.startTime - p[0].startTime), m = c + d * (n.endTime - p[0].startTime);
                    while (k < sung.size()) {
                        const SingNote& r = sung[k];
                        if (m <= r.startTime) break;
                        if (o < r.endTime) {
                            // Overlap is summed per interval, rounded to a whole level: 11.8 goes
                            // to 12 and -7 to -7. Only notes shifted by the same interval add up,
                            // so a transposed melody still scores in full.
                            double& sum = sums[static_cast<int>(std::floor(r.level - n.level + 0.5))];
                            sum += std::min(m, double(r.endTime)) - std::max(o, double(r.startTime));
                            best = std::max(best, sum);
                        }
                        // A sung note is left behind only once the phrase note reaches its end. A
                        // longer one stays at k, because the next phrase note may overlap it too.
                        if (m >= r.endTime) {
                            ++k;
                            continue;
                        }
                        break;
                    }
                }
                // A phrase of zero length gives 0 / 0, and a comparison with NaN is false, so it
                // cannot change the score.
                if (best / total > score) score = best / total;
            }
        }
    }
    return static_cast<float>(score);
}

// Each note fills nine tenths of its step: at = 10 and step = 1 give 10 to 10.9, then 11 to 11.9.
SingPhrase Melody(float at, float step, std::initializer_list<float> levels) {
    SingPhrase p;
    for (float l : levels) {
        p.push_back({at, at + step * 0.9f, l});
        at += step;
    }
    return p;
}

TEST(PhraseJudge, ScoresTheBestCoveredPhraseAtAnyIntervalTempoAndOffset) {
    const SingPhrase song = Melody(10, 1, {60, 62, 64, 65, 67});
    struct Case {
        const char* name;
        std::vector<SingNote> sung;
        float low, high;
    };
    // Subtracting 10, the song's start, makes offset the time of the first sung note.
    auto sungAs = [&song](float offset, float scale, float transpose) {
        std::vector<SingNote> out;
        for (const SingNote& n : song)
            out.push_back({offset + scale * (n.startTime - 10), offset + scale * (n.endTime - 10), n.level + transpose});
        return out;
    };
    // The song's notes last 4.5 s in all. Two of them cover 1.8 / 4.5 = 0.4 at scale 1. Against
    // one long note every song level is a different interval, so only one note counts: 0.9 / 4.5 =
    // 0.2.
    const Case cases[] = {
        {"sung as written", sungAs(1, 1, 0), 0.999f, 1.0f},
        {"an octave up, 20 cents flat", sungAs(1, 1, 11.8f), 0.999f, 1.0f},
        {"a fifth down, at twice the tempo's length", sungAs(4, 2, -7), 0.999f, 1.0f},
        {"the first two notes only", {{1, 1.9f, 60}, {2, 2.9f, 62}}, 0.3f, 0.45f},
        {"one long note", {{1, 6, 60}}, 0.15f, 0.25f},
    };
    for (const Case& c : cases) {
        const float score = JudgeSungNotes({song}, c.sung);
        EXPECT_GE(score, c.low) << c.name;
        EXPECT_LE(score, c.high) << c.name;
    }
}

TEST(PhraseJudge, WithoutPhrasesOrLengthThereIsNoScore) {
    testsupport::LogCapture log;
    const std::vector<SingNote> sung = {{0, 4, 60}};
    EXPECT_EQ(JudgeSungNotes({}, sung), -1.0f);
    EXPECT_TRUE(log.Has(testsupport::LogCapture::kLog, "score : -1"));
    const SingPhrase flat = {{1, 1, 60}, {2, 2, 62}};
    EXPECT_EQ(JudgeSungNotes({flat}, sung), -1.0f) << "zero-length notes: 0 / 0 never raises the score";
    // A zero-length phrase must not spoil the score of a normal one beside it.
    EXPECT_GT(JudgeSungNotes({flat, Melody(0, 1, {60, 60})}, sung), 0.5f);
    EXPECT_EQ(JudgeSungNotes({Melody(0, 1, {60})}, {}), -1.0f);
    // A note that ends before it starts nearly cancels its phrase's length: still at most 1.
    EXPECT_EQ(JudgeSungNotes({{{0, 1, 60}, {3, 2.001f, 60}}}, sung), 1.0f);
}

// Random songs (also notes out of order and of zero length) against random sung notes.
TEST(PhraseJudge, MatchesThePlainSweep) {
    // The fixed seed repeats the same songs on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int round = 0; round < 40; ++round) {
        std::vector<SingPhrase> phrases(1 + round % 3);
        for (SingPhrase& p : phrases) {
            float at = unit(rng) * 4;
            for (int n = 0; n < 3 + round % 4; ++n) {
                const float len = round % 5 == 0 && n == 1 ? 0 : 0.2f + unit(rng);
                // Every seventh round moves the third note back 1.5 s, while the notes after it
                // carry on from the unmoved time.
                const float start = round % 7 == 0 && n == 2 ? at - 1.5f : at;
                p.push_back({start, start + len, 55 + std::floor(unit(rng) * 12)});
                at += len + unit(rng) * 0.3f;
            }
        }
        std::vector<SingNote> sung;
        float at = unit(rng) * 2;
        for (int n = 0; n < 4 + round % 9; ++n) {
            const float len = 0.06f + unit(rng) * 1.2f;
            // Sung levels are fractional while song levels are whole, which exercises the rounding
            // of intervals.
            sung.push_back({at, at + len, 50 + unit(rng) * 20});
            at += len + (n % 3 == 0 ? unit(rng) : 0);
        }
        if (round % 4 == 1) {  // a phrase sung well, then more: high scores, where placements are skipped
            // The copies lie 6 s later and 5 levels up, at scale 1. Those that would start before
            // the random notes end are left out.
            for (const SingNote& n : phrases[0])
                if (n.endTime > n.startTime && n.startTime + 6 >= at) sung.push_back({n.startTime + 6, n.endTime + 6, n.level + 5});
            std::sort(sung.begin(), sung.end(), [](const SingNote& a, const SingNote& b) { return a.startTime < b.startTime; });
            // A note starting inside the one before it is cut: 7.5 to 8.2 after 7.0 to 8.0 becomes
            // 8.0 to 8.2.
            for (size_t k = 1; k < sung.size(); ++k) sung[k].startTime = std::max(sung[k].startTime, sung[k - 1].endTime);
            // Where the cut went past a note's own end, the note is left with zero length, not a
            // negative one.
            for (SingNote& n : sung) n.endTime = std::max(n.endTime, n.startTime);
        }
        ASSERT_FLOAT_EQ(JudgeSungNotes(phrases, sung), PlainJudge(phrases, sung)) << "round " << round;
    }
}

}  // namespace
