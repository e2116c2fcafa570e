#pragma once
// BeatSection: the tempo grid of one chart section, made and kept by the editor scripts.
//
// Invariant: mBeatBPMs and mLinePerBeats hold exactly mBeatsPerSection elements; a section-wide
// setter overwrites every per-beat element with the new value. A new section takes its tempo and
// beat count from the live chart editor (there must be one); a copy needs none and shares nothing
// with its original.
#include <vector>

namespace editors {

class BeatSection {
public:
    static constexpr int kDefaultLinePerBeat = 8;
    static constexpr float kMinBPM = 10;
    static constexpr float kMaxBPM = 1000;
    static constexpr int kMaxLinePerBeat = 32;

    // From DancingEditor::Instance(); throws std::logic_error when no editor exists.
    BeatSection();
    BeatSection(const BeatSection& other) = default;
    BeatSection& operator=(const BeatSection& other) = default;

    int mBeatsPerSection = 0;
    int mLinePerBeat = kDefaultLinePerBeat;
    float mBPM = 0;
    std::vector<float> mBeatBPMs;
    std::vector<int> mLinePerBeats;

    int BeatsPerSection() const { return mBeatsPerSection; }
    // 0 or less, or the current count: nothing changes. Otherwise beat i keeps its values while
    // i is below the old count; later beats take the section's tempo and line count.
    void SetBeatsPerSection(int beats);
    float BPM() const { return mBPM; }
    // Below 10: the music's tempo (from the editor); above 1000: 1000.
    void SetBPM(float bpm);
    int LinePerBeat() const { return mLinePerBeat; }
    // Capped at 32; smaller values (zero and negatives too) are kept.
    void SetLinePerBeat(int lines);

    BeatSection Copy() const { return *this; }
    void Paste(const BeatSection& other) { *this = other; }

private:
    void Resize(int beats);
};

}  // namespace editors
