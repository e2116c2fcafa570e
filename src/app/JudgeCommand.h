#pragma once
// zorv judge: a take judged as the relay sing room judges it, for content authors, headless.
//   zorv judge --notes NOTES.json --voice TAKE.wav [--plot OUT.svg]
// NOTES.json is an array of song notes {"start": s, "end": e, "level": l} in the units scripts give
// AddSingNote, added in order, the last one closing the song. The take's first channel goes in as
// the microphone hands the room its voice (16-bit samples, each / 32767). Prints the sung notes
// found, one line each, then the last line "score: VALUE" (the unjudged 0 prints as "score: 0").
// Exit status: 0, 1 with a line on stderr saying why, 2 for bad usage.
#include <string>

struct JudgeOptions {
    std::string notes;
    std::string voice;
    std::string plot;  // SVG picture of song notes, sung notes and pitch records; empty: none
};

int RunJudge(const JudgeOptions& options);
