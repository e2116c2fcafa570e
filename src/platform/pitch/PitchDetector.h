#pragma once
// PitchDetector: mono float samples in, one pitch record per block out, at a set number of
// records per second, every record kept in order for as long as the detector lives.
//
// A record carries an integer MIDI note and integer cents such that the detected pitch, in
// fractional semitones, is note - cents / 100 (cents within -50..50). A note outside 21..108
// (0 here) means the block carries no usable pitch: silence, noise or a voice too unsure.
//
// Record i describes the analysis window that ends at sample floor((i + 1) * rate / perSecond),
// so records stay on the time grid at any rate, also where rate / perSecond is not whole; the
// window reaches back before the first sample as silence.
//
// Threads: Process runs on one producer thread at a time (the microphone worker); Records,
// RecordCount and Current may be called from any thread while it runs and see whole records
// only. The record listener runs on the producer thread, inside Process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sys/Result.h"

namespace pitch {

struct PitchRecord {
    int note = 0;   // MIDI note; outside 21..108: no pitch
    int cents = 0;  // pitch = note - cents / 100

    bool Voiced() const { return note >= 21 && note <= 108; }
    double Semitones() const { return note - cents / 100.0; }
};

class PitchDetector {
public:
    using RecordListener = std::function<void(const PitchRecord& record)>;

    // sampleRate 8000..192000 Hz; recordsPerSecond 1..1000 and at most the sample rate.
    static sys::Result<std::unique_ptr<PitchDetector>> Create(int sampleRate, int recordsPerSecond);
    ~PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    // Samples in -1..1; values that are not numbers are read as silence.
    void Process(const float* samples, size_t count);

    // Called for every new record, on the thread that calls Process. Set before the first Process.
    void SetRecordListener(RecordListener listener);

    std::vector<PitchRecord> Records() const;  // a copy of every record so far
    size_t RecordCount() const;
    PitchRecord Current() const;  // the newest record; no pitch before the first
    int SampleRate() const { return rate_; }
    int RecordsPerSecond() const { return perSecond_; }
    size_t WindowSize() const { return window_; }

private:
    struct Analyser;
    PitchDetector(int rate, int perSecond, size_t window, std::unique_ptr<Analyser> analyser);
    PitchRecord Analyse();
    int64_t RecordEnd(int64_t index) const;

    const int rate_;
    const int perSecond_;
    const size_t window_;
    std::unique_ptr<Analyser> analyser_;
    std::vector<float> history_;  // the last window_ samples, a ring held twice over (producer only)
    size_t historyAt_ = 0;        // where the next sample goes
    int64_t samplesSeen_ = 0;     // producer only
    int64_t produced_ = 0;        // records made so far (producer only)
    int64_t nextEnd_ = 0;         // sample count at which the next record is due
    RecordListener listener_;
    std::vector<PitchRecord> pending_;  // this call's new records (producer only)

    mutable std::mutex lock_;  // guards records_
    std::vector<PitchRecord> records_;
};

}  // namespace pitch
