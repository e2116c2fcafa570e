#pragma once
// The judge command's picture: why a take scored as it did, as an SVG document.
//
// Time runs right in record time, pitch up in semitones. Grey bars: the song's notes where the
// scripts put them; outlined bars: the best phrase where the judge placed it, moved by the
// interval it found; blue bars: the sung notes; dots: every pitch record that carries a pitch.
#include <string>
#include <vector>

#include "platform/pitch/PitchDetector.h"
#include "rooms/judge/PhraseJudge.h"
#include "rooms/judge/SingNote.h"

struct JudgePlotData {
    std::vector<SingPhrase> phrases;
    std::vector<SingNote> sung;
    std::vector<pitch::PitchRecord> records;
    PhrasePlacement placement;
    std::string scoreText;
};

std::string JudgePlotSvg(const JudgePlotData& data);
