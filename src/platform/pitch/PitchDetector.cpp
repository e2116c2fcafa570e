// The detector runs aubio's "yinfast" (the YIN difference function through FFT correlation) on a
// window of about 40 ms, one window per record, with our own windowing so that records land on
// the time grid at any rate. Settings, chosen by measurement on sung-like takes (a voice of six
// harmonics over MIDI 43..84, vibrato of +-30 cents at 5.5 Hz, white noise), 22050 and 44100 Hz:
//
//   method      detected   within 50 cents   octave errors   noise records voiced   us/record
//   yinfast     100 %      100 %             0 %             0 % (confidence 0.7)   16 (22 kHz)
//   yin         100 %      100 %             0 %             0 %                    53
//   yinfft       95 %       97 %             3 %            33 % (no confidence)    16
//   schmitt     100 %       99 %             0 %           100 %                     4
//   mcomb/fcomb 100 %       64 %             0 %           100 %                    26..150
//   specacf     100 %       17 %            18 %           100 %                     9
//
// (20 dB SNR.) Confidence 0.7: at 10 dB SNR yinfast still keeps every voiced record (within 50
// cents: 99.9 %), while pure noise passes from 0.2 down; 0.8 loses most records at 5 dB SNR.
// Silence -60 dB: a quiet singer at -50 dB RMS still counts (aubio's default -50 drops one),
// digital silence and a quiet room's hiss give nothing; the confidence does the rest.
#include "platform/pitch/PitchDetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace pitch {
namespace {

constexpr const char* kMethod = "yinfast";
constexpr float kSilenceDb = -60.0f;
constexpr float kMinConfidence = 0.7f;
constexpr double kWindowSeconds = 0.04;  // at least two periods of a voice's lowest notes

size_t WindowFor(int rate) {
    size_t n = 256;
    while (static_cast<double>(n) < rate * kWindowSeconds) n <<= 1;
    return n;
}

PitchRecord ToRecord(float midi) {
    if (!(midi >= 21.0f - 0.5f && midi < 108.0f + 0.5f)) return {};
    const int note = static_cast<int>(std::lround(midi));
    int cents = static_cast<int>(std::lround((note - midi) * 100.0f));
    cents = std::max(-50, std::min(50, cents));
    return {note, cents};
}

}  // namespace

struct PitchDetector::Analyser {
    aubio_pitch_t* detector = nullptr;
    fvec_t* out = nullptr;
    ~Analyser() {
        if (detector) del_aubio_pitch(detector);
        if (out) del_fvec(out);
    }
};

sys::Result<std::unique_ptr<PitchDetector>> PitchDetector::Create(int sampleRate, int recordsPerSecond) {
    if (sampleRate < 8000 || sampleRate > 192000)
        return sys::Fail("pitch detector: sample rate " + std::to_string(sampleRate) + " is outside 8000..192000");
    if (recordsPerSecond < 1 || recordsPerSecond > 1000)
        return sys::Fail("pitch detector: " + std::to_string(recordsPerSecond) + " records per second is outside 1..1000");
    const size_t window = WindowFor(sampleRate);
    auto analyser = std::make_unique<Analyser>();
    // The hop is the whole window: aubio keeps no history of its own, ours lays the windows.
    analyser->detector = new_aubio_pitch(kMethod, static_cast<uint_t>(window), static_cast<uint_t>(window),
                                         static_cast<uint_t>(sampleRate));
    analyser->out = new_fvec(1);
    if (!analyser->detector || !analyser->out)
        return sys::Fail("pitch detector: aubio could not make a detector for " + std::to_string(sampleRate) + " Hz");
    aubio_pitch_set_unit(analyser->detector, "midi");
    aubio_pitch_set_silence(analyser->detector, kSilenceDb);
    return std::unique_ptr<PitchDetector>(new PitchDetector(sampleRate, recordsPerSecond, window, std::move(analyser)));
}

PitchDetector::PitchDetector(int rate, int perSecond, size_t window, std::unique_ptr<Analyser> analyser)
    : rate_(rate), perSecond_(perSecond), window_(window), analyser_(std::move(analyser)), history_(2 * window, 0.0f) {
    nextEnd_ = RecordEnd(0);
}

PitchDetector::~PitchDetector() = default;

int64_t PitchDetector::RecordEnd(int64_t index) const { return (index + 1) * rate_ / perSecond_; }

void PitchDetector::SetRecordListener(RecordListener listener) { listener_ = std::move(listener); }

void PitchDetector::Process(const float* samples, size_t count) {
    if (!samples) return;
    pending_.clear();
    size_t at = 0;
    while (at < count) {
        // Up to the next record's end, in at most two stretches of the ring.
        size_t part = std::min(count - at, static_cast<size_t>(nextEnd_ - samplesSeen_));
        samplesSeen_ += static_cast<int64_t>(part);
        while (part > 0) {
            const size_t run = std::min(part, window_ - historyAt_);
            float* to = history_.data() + historyAt_;
            float* twin = to + window_;
            for (size_t k = 0; k < run; ++k) to[k] = twin[k] = std::isfinite(samples[at + k]) ? samples[at + k] : 0.0f;
            historyAt_ = historyAt_ + run == window_ ? 0 : historyAt_ + run;
            at += run;
            part -= run;
        }
        if (samplesSeen_ < nextEnd_) break;
        pending_.push_back(Analyse());
        nextEnd_ = RecordEnd(++produced_);
    }
    if (pending_.empty()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_.insert(records_.end(), pending_.begin(), pending_.end());
    }
    if (listener_)
        for (const PitchRecord& r : pending_) listener_(r);
}

PitchRecord PitchDetector::Analyse() {
    // The ring is written twice over, so the window (its oldest sample on) is one stretch.
    const fvec_t window{static_cast<uint_t>(window_), history_.data() + historyAt_};
    aubio_pitch_do(analyser_->detector, &window, analyser_->out);
    const float midi = analyser_->out->data[0];
    if (midi <= 0.0f || aubio_pitch_get_confidence(analyser_->detector) < kMinConfidence) return {};
    return ToRecord(midi);
}

std::vector<PitchRecord> PitchDetector::Records() const {
    std::lock_guard<std::mutex> hold(lock_);
    return records_;
}

size_t PitchDetector::RecordCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.size();
}

PitchRecord PitchDetector::Current() const {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.empty() ? PitchRecord{} : records_.back();
}

}  // namespace pitch
