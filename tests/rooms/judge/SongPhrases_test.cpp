// How the song's notes fall into phrases, and the phrase lines logged at the closing note.
#include "rooms/judge/SongPhrases.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

struct Note {
    float start, end;
};

std::vector<size_t> Counts(const std::vector<Note>& notes) {
    SongPhrases phrases;
    // Every note gets the same level, as only the times are under test, and the last one is added
    // as the closing note.
    for (size_t i = 0; i < notes.size(); ++i) phrases.Add(notes[i].start, notes[i].end, 60, i + 1 == notes.size());
    std::vector<size_t> counts;
    for (const SingPhrase& p : phrases.Phrases()) counts.push_back(p.size());
    return counts;
}

TEST(SongPhrases, NotesFallIntoPhrases) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<size_t> counts;
    };
    // Five touching notes ending at 2.5: just enough notes for a 0.2 gap to open a phrase, yet a
    // span below 3.0, so the span rule cannot be what splits them.
    const std::vector<Note> five = {{0, 0.5}, {0.5, 1}, {1, 1.5}, {1.5, 2}, {2, 2.5}};
    // Both lists are taken by value, so appending never alters the shared five.
    auto with = [](std::vector<Note> base, std::vector<Note> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const Case cases[] = {
        {"gaps of 0.05 stay in one phrase", {{0, 0.5}, {0.5, 1}, {1.05, 1.5}}, {3}},
        {"0.2 after five notes opens a phrase", with(five, {{2.7, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}), {5, 5}},
        {"a gap of 0.05 after five notes does not", with(five, {{2.55, 3}}), {6}},
        {"0.2 after a short phrase of four notes does not", {{0, 0.5}, {0.5, 1}, {1, 1.5}, {1.5, 2}, {2.2, 2.5}}, {5}},
        {"a phrase spanning 3.0 opens the next one", {{0, 3}, {3.5, 4}, {4, 7}}, {1, 2}},
        {"a trailing phrase of two notes lasting 1.0 is dropped", with(five, {{3, 3.5}, {3.5, 4}}), {5}},
        {"and kept when it is the only phrase", {{3, 3.5}, {3.5, 4}}, {2}},
        {"a trailing phrase spanning 3.0 is kept", with(five, {{3, 4}, {5, 6}}), {5, 2}},
        {"a trailing phrase of five notes is kept", with(five, {{3, 3.1}, {3.1, 3.2}, {3.2, 3.3}, {3.3, 3.4}, {3.4, 3.5}}), {5, 5}},
    };
    // For example, notes at 3 to 3.5 and 3.5 to 4 after the five open a second phrase, but with
    // two notes and a span of 1.0 it is dropped, leaving {5}. Notes at 3 to 4 and 5 to 6 span 3.0
    // and stay, giving {5, 2}.
    for (const Case& c : cases) EXPECT_EQ(Counts(c.notes), c.counts) << c.name;
}

// Zero-length and out-of-order notes are kept as given: the judge makes nothing of them.
TEST(SongPhrases, OddNotesAreKeptAsGiven) {
    // A note starting before the previous end gives a negative gap (0.5 - 1 = -0.5), which opens
    // no phrase.
    EXPECT_EQ(Counts({{1, 1}, {1, 1}, {0.5, 0.2}}), std::vector<size_t>{3});
    EXPECT_EQ(Counts({{5, 6}, {0, 1}}), std::vector<size_t>{2});
}

TEST(SongPhrases, ClosingNoteLogsOneLinePerPhraseOutsideTheFile) {
    testsupport::LogCapture log;
    SongPhrases phrases;
    const float levels[] = {60, 62, 64.5f, 65, 67, 69};
    // The first five notes leave gaps of 0.1. The sixth is moved to run from 3.0 to 6.4, so it
    // starts 0.6 after the fifth ends at 2.4 and opens a second phrase.
    for (int i = 0; i < 6; ++i) phrases.Add(i * 0.5f + (i == 5 ? 0.5f : 0), i * 0.5f + 0.4f + (i == 5 ? 3.5f : 0), levels[i], false);
    EXPECT_EQ(log.Count("_singNotes"), 0u);
    // Starting 0.05 after 6.4, this note joins the second phrase, which then spans 3.0 to 8 and is
    // kept despite having two notes.
    phrases.Add(6.45f, 8, 71, true);
    const std::vector<std::string> lines = log.Texts(testsupport::LogCapture::kLog, "_singNotes");
    ASSERT_EQ(lines.size(), 2u);
    // Levels print without trailing zeros, and a tab follows each one, the last included.
    EXPECT_EQ(lines[0], "_singNotes[0].Count = 5 : 60\t62\t64.5\t65\t67\t");
    EXPECT_EQ(lines[1], "_singNotes[1].Count = 2 : 69\t71\t");
}

}  // namespace
