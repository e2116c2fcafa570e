/*
 * Cuts the song's notes into phrases as they arrive, looking only at the last phrase and the new
 * note, so notes have to be added in time order. The closing note tidies the tail and logs the
 * result.
 */
#include "rooms/judge/SongPhrases.h"

#include <string>

#include "base/VectorTextHelper.h"
#include "log/Debugger.h"

namespace {

constexpr float kPhraseGap = 0.1f;
constexpr size_t kPhraseNotes = 5;
constexpr float kPhraseSpan = 3.0f;

// Needs at least one note in the phrase; Add keeps to this by filling each new phrase at once.
float Span(const SingPhrase& phrase) { return phrase.back().endTime - phrase.front().startTime; }

}  // namespace

void SongPhrases::Add(float start, float end, float level, bool isEnd) {
    bool opens = _singNotes.empty();
    if (!opens) {
        const SingPhrase& last = _singNotes.back();
        // After a note ending at 10.0, one starting at 10.2 opens a phrase if the last has 5
        // notes, but joins a last phrase of 4 notes spanning 2.5.
        opens = start - last.back().endTime > kPhraseGap && (last.size() >= kPhraseNotes || Span(last) >= kPhraseSpan);
    }
    if (opens) _singNotes.emplace_back();
    _singNotes.back().push_back({start, end, level});
    if (!isEnd) return;
    const SingPhrase& last = _singNotes.back();
    // The closing note goes with the dropped phrase. A sole phrase stays however short, so the
    // song keeps something to judge against.
    if (_singNotes.size() > 1 && last.size() <= kPhraseNotes - 1 && Span(last) < kPhraseSpan) _singNotes.pop_back();
    LogPhrases();
}

void SongPhrases::LogPhrases() const {
    for (size_t i = 0; i < _singNotes.size(); ++i) {
        std::string line = "_singNotes[" + std::to_string(i) + "].Count = " + std::to_string(_singNotes[i].size()) + " : ";
        for (const SingNote& note : _singNotes[i]) line += VectorTextHelper::FloatToString(note.level) + "\t";
        Debugger::Log(line, false);
    }
}
