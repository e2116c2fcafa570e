// Sung notes from pitch records: runs, their ends, and record time.
#include "rooms/judge/SungNoteAnalysis.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

using Records = std::vector<pitch::PitchRecord>;

// n records of one pitch from index `at` on; pitch = note - cents / 100.
void Put(Records& records, size_t at, size_t n, int note, int cents) {
    // Growing the list fills skipped indices with default records, which the analysis treats as
    // unusable. That is how the cases below make their gaps.
    if (records.size() < at + n) records.resize(at + n);
    for (size_t i = at; i < at + n; ++i) records[i] = {note, cents};
}

TEST(SungNoteAnalysis, SteadyRunIsOneNoteInRecordTime) {
    struct Case {
        const char* name;
        size_t at;
        float start, end;
    };
    // Records are 0.02 apart. A run over records 10 to 109 starts at 10 x 0.02 = 0.2 and ends one
    // step after its last record, at 110 x 0.02 = 2.2. From record 0 the note starts only at
    // record 1, hence 0.02, and ends at 2.0.
    const Case cases[] = {{"from record 10", 10, 0.2f, 2.2f}, {"from record 0, which never counts as the last usable", 0, 0.02f, 2.0f}};
    for (const Case& c : cases) {
        Records records;
        Put(records, c.at, 100, 61, 70);  // 60.3
        // Unusable records follow the run, so here it is a dropout that ends the note and not the
        // end of the list.
        records.resize(records.size() + 20);
        const std::vector<SingNote> notes = AnalyseSungNotes(records);
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(notes[0].startTime, c.start) << c.name;
        EXPECT_FLOAT_EQ(notes[0].endTime, c.end) << c.name;
        EXPECT_NEAR(notes[0].level, 60.3f, 1e-4) << c.name;
    }
}

TEST(SungNoteAnalysis, JumpsAndDropoutsEndNotes) {
    struct Case {
        const char* name;
        Records records;
        size_t notes;
    };
    // Each part gives first index, record count, note and cents. Note 61 with 40 cents is 60.6, a
    // jump of 0.6 from 60; with 60 cents it is 60.4 and stays in the same note.
    auto run = [](std::initializer_list<std::tuple<size_t, size_t, int, int>> parts) {
        Records r;
        for (auto [at, n, note, cents] : parts) Put(r, at, n, note, cents);
        return r;
    };
    const Case cases[] = {
        {"a jump of 0.6 semitone", run({{10, 50, 60, 0}, {60, 50, 61, 40}}), 2},
        {"a drift of 0.4 semitone", run({{10, 50, 60, 0}, {60, 50, 61, 60}}), 1},
        // The gap counts record indices: the next usable record 5 after the last continues.
        {"the next usable record 5 after the last", run({{10, 50, 60, 0}, {64, 50, 60, 0}}), 1},
        {"the next usable record 6 after the last", run({{10, 50, 60, 0}, {65, 50, 60, 0}}), 2},
        {"notes outside 21..108 are dropouts", run({{10, 50, 60, 0}, {60, 5, 120, 0}, {65, 50, 60, 0}}), 2},
        {"runs of 2 records are too short", run({{10, 2, 60, 0}, {20, 2, 65, 0}, {30, 3, 70, 0}}), 1},
        {"nothing usable", Records(300), 0},
        {"no records", Records{}, 0},
    };
    // In the out-of-range case records 60 to 64 do not count, so the last usable record is 59 and
    // the next is 65: 6 apart, which makes two notes. Of the short runs only the one with 3
    // records becomes a note.
    for (const Case& c : cases) EXPECT_EQ(AnalyseSungNotes(c.records).size(), c.notes) << c.name;
}

TEST(SungNoteAnalysis, LogsTheAudioTime) {
    testsupport::LogCapture log;
    (void)AnalyseSungNotes(Records(151));
    // The time covers all records, usable or not: 151 x 0.02 = 3.02.
    EXPECT_TRUE(log.Has(testsupport::LogCapture::kLog, "Audio time : 3.02"));
}

}  // namespace
