/*
 * Groups pitch records into sung notes in a single pass, holding one open run as its start, end,
 * pitch sum and count. A record that strays in pitch or comes too late closes the run and opens
 * the next, and runs that are too short are dropped.
 */
#include "rooms/judge/SungNoteAnalysis.h"

#include <cmath>

#include "base/VectorTextHelper.h"
#include "log/Debugger.h"

namespace {

// A distance between indices: 5 lets four unusable records lie between two usable ones.
constexpr size_t kMaxGap = 5;
constexpr float kMaxDeviation = 0.5f;
// Three adjacent records last 0.06 and pass; two last 0.04 and do not.
constexpr float kMinLength = 0.05f;

}  // namespace

std::vector<SingNote> AnalyseSungNotes(const std::vector<pitch::PitchRecord>& records) {
    std::vector<SingNote> notes;
    Debugger::Log("Audio time : " + VectorTextHelper::FloatToString(RecordTime(records.size())));
    float cs = 0, ce = 0, sum = 0, avg = 0;
    int n = 0;
    size_t last = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!records[i].Voiced()) continue;
        const float p = static_cast<float>(records[i].note) - static_cast<float>(records[i].cents) / 100.0f;
        const float g = std::fabs(avg - p);
        // After records at 60.0 and 60.4 the average is 60.2, so one at 60.8 is 0.6 away and
        // starts a new note.
        if (avg != 0 && last != 0 && i - last <= kMaxGap && g <= kMaxDeviation) {
            sum += p;
        } else {
            if (i - last > kMaxGap || g > kMaxDeviation) {
                if (ce - cs >= kMinLength) notes.push_back({cs, ce, avg});
                n = 0;
                sum = 0;
            }
            cs = RecordTime(i);
            sum += p;
        }
        n += 1;
        last = i;
        ce = RecordTime(i + 1);
        avg = sum / static_cast<float>(n);
    }
    // The last run has no later record to close it. Without usable records both times are still 0
    // and nothing is added.
    if (ce - cs >= kMinLength) notes.push_back({cs, ce, avg});
    return notes;
}
