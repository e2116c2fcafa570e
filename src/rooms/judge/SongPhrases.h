#pragma once
// SongPhrases: the song's notes as the scripts add them, cut into phrases.
//
// A note opens a new phrase when there is none yet, or when it starts more than 0.1 after the end
// of the last note and the last phrase already has 5 notes or spans 3.0 (its first start to its
// last end); otherwise it joins the last phrase. The closing note (isEnd) drops a trailing phrase
// of at most 4 notes spanning less than 3.0 when an earlier phrase exists, then logs one line per
// phrase (not written to the log file): "_singNotes[i].Count = n : " and each note's level and a
// tab.
#include <vector>

#include "rooms/judge/SingNote.h"

class SongPhrases {
public:
    void Add(float start, float end, float level, bool isEnd);
    void Clear() { _singNotes.clear(); }
    const std::vector<SingPhrase>& Phrases() const { return _singNotes; }

private:
    void LogPhrases() const;

    std::vector<SingPhrase> _singNotes;
};
