/*
 * Keeps the per-beat lists of a section in step with its section-wide tempo, line count and beat
 * count, taking starting values from the live chart editor.
 */
#include "editors/BeatSection.h"

#include <algorithm>
#include <stdexcept>

#include "editors/DancingEditor.h"

namespace editors {
namespace {

const DancingEditor& LiveEditor() {
    const DancingEditor* editor = DancingEditor::Instance();
    if (editor == nullptr) throw std::logic_error("BeatSection: a new section needs a dance chart editor");
    return *editor;
}

}  // namespace

BeatSection::BeatSection() {
    const DancingEditor& editor = LiveEditor();
    // Set before Resize, which fills the new beats with it.
    mBPM = editor.m_MusicBPM;
    Resize(editor.mBeatsPerSection);
}

void BeatSection::Resize(int beats) {
    mBeatsPerSection = beats;
    // Only added beats get the fill value: from 4 to 6 beats at 120, beats 0 to 3 stay and beats 4
    // and 5 get 120.
    mBeatBPMs.resize(static_cast<size_t>(beats), mBPM);
    mLinePerBeats.resize(static_cast<size_t>(beats), mLinePerBeat);
}

void BeatSection::SetBeatsPerSection(int beats) {
    if (beats <= 0 || beats == mBeatsPerSection) return;
    Resize(beats);
}

void BeatSection::SetBPM(float bpm) {
    // Only a value below kMinBPM needs the editor; without one this throws before the section
    // changes.
    mBPM = bpm < kMinBPM ? LiveEditor().m_MusicBPM : std::min(bpm, kMaxBPM);
    std::fill(mBeatBPMs.begin(), mBeatBPMs.end(), mBPM);
}

void BeatSection::SetLinePerBeat(int lines) {
    mLinePerBeat = std::min(lines, kMaxLinePerBeat);
    std::fill(mLinePerBeats.begin(), mLinePerBeats.end(), mLinePerBeat);
}

}  // namespace editors
