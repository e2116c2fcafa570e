#pragma once
// Sung notes from pitch records, in record time (record i starts at i / 50 while the detector
// makes 100 records per second).
//
// A sung note is a run of usable records (MIDI note 21..108) whose pitch stays within half a
// semitone of the run's running average, with gaps of at most 5 records, at least 0.05 long; its
// level is that average. The record at index 0 never counts as a previous usable record, so a run
// that starts there opens again at record 1 (keeping record 0's pitch in its sum). Logs
// "Audio time : " and the records' length in record time.
#include <vector>

#include "platform/pitch/PitchDetector.h"
#include "rooms/judge/SingNote.h"

std::vector<SingNote> AnalyseSungNotes(const std::vector<pitch::PitchRecord>& records);

// Record time of record index i.
inline float RecordTime(size_t index) { return static_cast<float>(index) / 50.0f; }
