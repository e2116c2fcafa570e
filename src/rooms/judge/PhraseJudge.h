#pragma once
// The judge: how much of one phrase the sung notes cover at one whole-semitone interval, over
// every tried placement of the song's phrases on the sung notes.
//
// With S and E the start of the first and the end of the last sung note, offsets c run from
// S - 3.0 in steps of 0.1 through floor((E - S) / 0.1) + 15 values, scales d from 0.5 to 2.9 in
// steps of 0.1. A phrase placed at (c, d) maps a note [s, e] to [c + d (s - P0), c + d (e - P0)],
// P0 being the phrase's first start; every sung note it overlaps adds the overlap to the
// interval round(sung level - song level), and the phrase's figure is its best interval's sum over
// the phrase's stretched length. The score is the largest figure; -1 without phrases (and without
// sung notes). A phrase of zero length never raises the score; notes that end before they start
// are judged as given, but the score never exceeds 1. Logs "score : " and the score.
//
// Sung notes are in time order and do not overlap, so a phrase's sweep may start at the first
// sung note that ends after the placed phrase begins (the notes before it add nothing), and a
// placement of a phrase whose notes do not overlap cannot cover more than the sung time under it,
// so placements whose bound is below the score so far are skipped: the score is the same.
#include <vector>

#include "rooms/judge/SingNote.h"

// Where the best figure was found: phrase index (-1 when there is no score), offset, scale and
// interval (sung minus song, in semitones).
struct PhrasePlacement {
    int phrase = -1;
    double offset = 0;
    double scale = 0;
    int interval = 0;
};

float JudgeSungNotes(const std::vector<SingPhrase>& phrases, const std::vector<SingNote>& sung,
                     PhrasePlacement* best = nullptr);
