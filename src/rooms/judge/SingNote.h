#pragma once
// One note of a song or of what was sung. Song notes carry the times and level the scripts give;
// sung notes carry record time (record index / 50) and the average pitch in fractional MIDI
// semitones (60 = middle C).
#include <vector>

struct SingNote {
    float startTime = 0;
    float endTime = 0;
    float level = 0;
};

using SingPhrase = std::vector<SingNote>;
