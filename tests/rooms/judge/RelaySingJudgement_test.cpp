// The relay judgement end to end on synthesised takes: the score is fair across keys, octaves and
// tempos, too little singing gets the unjudged 0, and the result arrives on the main thread.
#include "rooms/judge/RelaySingJudgement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/TimerManager.h"
#include "support/LogCapture.h"
#include "support/SungTake.h"
#include "support/WaitUntil.h"

namespace {

using testsupport::SongNote;
using testsupport::TakeOptions;

// Three phrases of a song in record time (one unit: half a second of audio at tempo 1).
std::vector<SongNote> Song() {
    // Each row is one phrase, with levels in semitones. The rows differ in shape, and each phrase
    // has six notes, enough for a pause after it to open a new phrase.
    const double levels[3][6] = {{57, 59, 60, 62, 64, 62}, {60, 60, 64, 65, 67, 65}, {64, 62, 60, 59, 57, 57}};
    std::vector<SongNote> notes;
    double at = 0;
    for (const auto& phrase : levels) {
        for (int i = 0; i < 6; ++i) {
            // Long and short notes alternate, so one phrase takes 3 x (1.0 + 0.6) = 4.8 units.
            // Each note stops 0.04 before the next begins, a gap too small to split a phrase.
            const double length = i % 2 ? 0.6 : 1.0;
            notes.push_back({at, at + length - 0.04, phrase[i]});
            at += length;
        }
        // With this pause the phrases start at 0, 5.6 and 11.2, and the last note ends at 15.96.
        // Without it the three rows would run together with gaps of only 0.04.
        at += 0.8;
    }
    return notes;
}

// The room's path: 16-bit samples in blocks of 1024, each sample / 32767, then the song's notes,
// then the judgement, pumped as the frame loop pumps the timer manager.
RelaySingJudgement::Outcome Judge(const std::vector<int16_t>& samples, int rate, const std::vector<SongNote>& notes) {
    RelaySingJudgement judgement;
    judgement.Init(rate);
    const std::vector<float> x = testsupport::ToFloats(samples);
    // The last block holds what is left: 2,500 samples go in as 1024, 1024 and 452. An empty take
    // skips the loop, so the judgement then gets no audio at all.
    for (size_t at = 0; at < x.size(); at += 1024)
        judgement.ProcessAudioBuffer(x.data() + at, static_cast<int>(std::min<size_t>(1024, x.size() - at)));
    // Only the last note carries the closing flag. With an empty list nothing is added and no
    // closing note is ever sent, which is what the "no song notes" case relies on.
    for (size_t i = 0; i < notes.size(); ++i)
        judgement.AddSingNote(float(notes[i].start), float(notes[i].end), float(notes[i].level), i + 1 == notes.size());
    RelaySingJudgement::Outcome outcome;
    // The callback writes both locals by reference, so the function has to wait for it before
    // returning. A plain bool is enough because the callback runs inside Update, on this same
    // thread.
    bool done = false;
    judgement.JudgeIsMatch([&](const RelaySingJudgement::Outcome& o) {
        outcome = o;
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done; }, [] { Base::TimerManager::Instance().Update(); }));
    return outcome;
}

// The singer always sings Song(), and the notes argument changes only what the take is judged
// against. It also expects a judged outcome, so cases that should stay unjudged must call Judge
// directly.
float Score(const TakeOptions& options, const std::vector<SongNote>& notes = Song()) {
    const testsupport::Take take = testsupport::SingTake(Song(), options);
    const RelaySingJudgement::Outcome outcome = Judge(take.samples, take.rate, notes);
    EXPECT_TRUE(outcome.judged);
    return outcome.score;
}

TakeOptions Sung() {
    TakeOptions o;
    o.vibratoCents = 30;
    o.snrDb = 20;
    return o;
}

TEST(RelaySingJudgement, AnotherKeyOrOctaveScoresAsAtPitch) {
    const float atPitch = Score(Sung());
    // This floor gives the comparison below its meaning: without it, equally poor scores in every
    // key would pass.
    EXPECT_GE(atPitch, 0.8f);
    for (double transpose : {12.0, -12.0, 5.0, -3.0}) {
        TakeOptions o = Sung();
        o.transpose = transpose;
        EXPECT_NEAR(Score(o), atPitch, 0.01) << transpose << " semitones";
    }
}

TEST(RelaySingJudgement, TempoChangesTheScoreLittle) {
    const float atPitch = Score(Sung());
    // At tempo 1 the song's 15.96 units last about 8 s, so these takes sing it in about 4 s and 20
    // s. The tolerance is 0.05 here, wider than the 0.01 allowed for a change of key.
    for (double tempo : {0.5, 2.5}) {
        TakeOptions o = Sung();
        o.tempo = tempo;
        EXPECT_NEAR(Score(o), atPitch, 0.05) << "tempo " << tempo;
    }
}

TEST(RelaySingJudgement, AnotherTuneScoresLower) {
    std::vector<SongNote> other = Song();
    const double moves[3] = {2, -3, 5};  // neighbours never keep one interval
    // The first three notes 57, 59, 60 become 59, 56, 65. A constant shift would count as another
    // key and still score well, so the shift has to change from note to note.
    for (size_t i = 0; i < other.size(); ++i) other[i].level += moves[i % 3];
    EXPECT_LT(Score(Sung(), other), Score(Sung()) - 0.3f);
}

TEST(RelaySingJudgement, TooLittleSingingOrNoSongGiveTheirAnswers) {
    const testsupport::Take good = testsupport::SingTake(Song(), Sung());
    const testsupport::Take noise = testsupport::NoiseTake(22050, 10, 0.1, 9);
    TakeOptions quick = Sung();
    quick.tempo = 0.1;  // the whole song in under 1.5 s: a span below 3.0 in record time
    const testsupport::Take shortTake = testsupport::SingTake(Song(), quick);
    // The two kinds of answer differ: too little singing gives judged false with score 0, while a
    // song with nothing to sing gives judged true with score -1. Callers must read both fields to
    // tell them apart.
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        std::vector<SongNote> notes;
        bool judged;
        float score;
    };
    const Case cases[] = {
        {"an empty take", {}, Song(), false, 0},
        {"pure noise", noise.samples, Song(), false, 0},
        {"a span below 3.0", shortTake.samples, Song(), false, 0},
        {"no song notes", good.samples, {}, true, -1},
        {"only notes of zero length", good.samples, {{1, 1, 60}, {2, 2, 62}, {3, 3, 64}}, true, -1},
    };
    for (const Case& c : cases) {
        const RelaySingJudgement::Outcome outcome = Judge(c.samples, 22050, c.notes);
        EXPECT_EQ(outcome.judged, c.judged) << c.name;
        EXPECT_EQ(outcome.score, c.score) << c.name;
    }
}

TEST(RelaySingJudgement, NotesOutOfOrderAreJudgedWithoutHarm) {
    std::vector<SongNote> shuffled = Song();
    // The first swap stays inside phrase one, while the second trades a note of phrase two
    // (indices 6 to 11) with one of phrase three (12 to 17). Start times then run backwards, so
    // only the 0 to 1 range is checked.
    std::swap(shuffled[1], shuffled[4]);
    std::swap(shuffled[7], shuffled[15]);
    const float score = Score(Sung(), shuffled);
    EXPECT_GE(score, 0.0f);
    EXPECT_LE(score, 1.0f);
}

TEST(RelaySingJudgement, ScoreReachesTheMainThreadAFrameLater) {
    testsupport::LogCapture log;
    const testsupport::Take take = testsupport::SingTake(Song(), Sung());
    RelaySingJudgement judgement;
    judgement.Init(take.rate);
    const std::vector<float> x = testsupport::ToFloats(take.samples);
    judgement.ProcessAudioBuffer(x.data(), static_cast<int>(x.size()));
    // No note is marked as closing here, and the judgement must still finish and report.
    for (const SongNote& n : Song()) judgement.AddSingNote(float(n.start), float(n.end), float(n.level), false);
    std::thread::id calledOn;
    int calls = 0;
    judgement.JudgeIsMatch([&](const RelaySingJudgement::Outcome&) {
        calledOn = std::this_thread::get_id();
        ++calls;
    });
    // This wait does not pump the timer manager. The log line therefore shows that the score is
    // ready while the callback is still held back, which the zero count below confirms.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Has("score : "); }));
    EXPECT_EQ(calls, 0) << "nothing before the next frame";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls > 0; }, [] { Base::TimerManager::Instance().Update(); }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.Has(testsupport::LogCapture::kLog, "maxscore : "));
    // The sung notes outlive the judgement and its callback; the next Init is what clears them.
    EXPECT_FALSE(judgement.SungNotes().empty());
    // A new recording starts empty.
    judgement.Init(take.rate);
    EXPECT_TRUE(judgement.SungNotes().empty());
    EXPECT_EQ(judgement.PitchTracker()->RecordCount(), 0u);
}

}  // namespace
