#include "rooms/judge/PhraseJudge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/VectorTextHelper.h"
#include "log/Debugger.h"

namespace {

constexpr double kOffsetStep = 0.1;
constexpr double kOffsetLead = 3.0;
constexpr int kExtraOffsets = 14;
constexpr int kScales = 25;
constexpr double kScaleStep = 0.1;
constexpr double kMinScale = 0.5;
// Relative slack of the bound below: far above the rounding of a few hundred sums of doubles.
constexpr double kBoundSlack = 1e-6;

// Overlap per whole-semitone interval of one placed phrase. Intervals within +-255 semitones
// (every real song) sit in a table; others (levels scripts got wrong) in a list, where every
// interval that is not a number shares one entry.
class IntervalSums {
public:
    void Clear() {
        for (int slot : touched_) table_[static_cast<size_t>(slot)] = 0;
        touched_.clear();
        others_.clear();
    }
    double Add(double interval, double overlap) {
        if (std::fabs(interval) < kHalf) {
            const int slot = static_cast<int>(interval) + kHalf;
            double& sum = table_[static_cast<size_t>(slot)];
            if (sum == 0) touched_.push_back(slot);
            return sum += overlap;
        }
        const bool number = !std::isnan(interval);
        for (auto& [key, sum] : others_) {
            if (number ? key == interval : std::isnan(key)) return sum += overlap;
        }
        others_.emplace_back(interval, overlap);
        return overlap;
    }

private:
    static constexpr int kHalf = 256;
    std::array<double, 2 * kHalf> table_{};
    std::vector<int> touched_;
    std::vector<std::pair<double, double>> others_;
};

// What one phrase needs besides its notes: its first start, its notes' summed length, its
// notes' reach before and after the first start, and whether its notes are in order without
// overlapping (only then does the coverage bound hold: no sung instant counts twice).
struct PhraseShape {
    double p0 = 0, length = 0, before = 0, after = 0;
    bool disjoint = true;
};

PhraseShape ShapeOf(const SingPhrase& phrase) {
    PhraseShape s;
    s.p0 = phrase.front().startTime;
    double lastEnd = -1e300;
    for (const SingNote& n : phrase) {
        s.length += n.endTime - n.startTime;
        s.before = std::min(s.before, static_cast<double>(n.startTime) - s.p0);
        s.after = std::max(s.after, static_cast<double>(n.endTime) - s.p0);
        if (n.startTime < lastEnd || n.endTime < n.startTime) s.disjoint = false;
        lastEnd = n.endTime;
    }
    return s;
}

// The sung time inside a window that only ever moves forward: one per phrase and scale, as the
// offsets grow. Its two cursors move forward too, so a reading costs nothing on average.
class SungCoverage {
public:
    explicit SungCoverage(const std::vector<SingNote>& sung) : sung_(sung), sums_(sung.size() + 1, 0.0) {
        for (size_t k = 0; k < sung.size(); ++k) sums_[k + 1] = sums_[k] + (sung[k].endTime - sung[k].startTime);
    }
    struct Cursor {
        size_t from = 0, to = 0;
    };
    // The sung time inside [a, b]: the notes that reach into it, less their parts outside. a and
    // b never fall below what the cursor was last given.
    double Within(Cursor& cursor, double a, double b) const {
        while (cursor.from < sung_.size() && sung_[cursor.from].endTime <= a) ++cursor.from;
        cursor.to = std::max(cursor.to, cursor.from);
        while (cursor.to < sung_.size() && sung_[cursor.to].startTime < b) ++cursor.to;
        if (cursor.to <= cursor.from) return 0;
        double within = sums_[cursor.to] - sums_[cursor.from];
        within -= std::max(0.0, a - sung_[cursor.from].startTime);
        within -= std::max(0.0, sung_[cursor.to - 1].endTime - b);
        return std::max(0.0, within);
    }

private:
    const std::vector<SingNote>& sung_;
    std::vector<double> sums_;
};

// The phrase's share at one placement: the best interval's overlap over the stretched length.
// k starts at the first sung note that ends after c: the phrase's first note is placed at c,
// and its sweep steps over every note that ends at or before it without adding anything.
double PlacePhrase(const SingPhrase& phrase, double p0, const std::vector<SingNote>& sung, size_t k, double c,
                   double d, IntervalSums& sums, double& bestInterval) {
    sums.Clear();
    double best = 0, total = 0;
    for (const SingNote& note : phrase) {
        total += d * (note.endTime - note.startTime);
        const double o = c + d * (note.startTime - p0);
        const double m = c + d * (note.endTime - p0);
        while (k < sung.size()) {
            const SingNote& r = sung[k];
            if (m <= r.startTime) break;
            if (o < r.endTime) {
                const double overlap = std::min(m, static_cast<double>(r.endTime)) - std::max(o, static_cast<double>(r.startTime));
                const double interval = std::floor(r.level - note.level + 0.5);
                const double sum = sums.Add(interval, overlap);
                if (sum > best) {
                    best = sum;
                    bestInterval = interval;
                }
            }
            if (m < r.endTime) break;
            ++k;
        }
    }
    return best / total;  // 0 / 0 for a phrase of zero length: never above the score
}

int IntervalText(double interval) { return std::isfinite(interval) ? static_cast<int>(std::clamp(interval, -1e6, 1e6)) : 0; }

}  // namespace

float JudgeSungNotes(const std::vector<SingPhrase>& phrases, const std::vector<SingNote>& sung,
                     PhrasePlacement* placement) {
    double score = -1;
    if (!sung.empty()) {
        const double s = sung.front().startTime, e = sung.back().endTime;
        const int offsets = static_cast<int>(std::floor((e - s) / kOffsetStep)) + kExtraOffsets;
        std::vector<PhraseShape> shapes;
        for (const SingPhrase& p : phrases) shapes.push_back(p.empty() ? PhraseShape{} : ShapeOf(p));
        const SungCoverage coverage(sung);
        std::vector<SungCoverage::Cursor> cursors(phrases.size() * kScales);
        IntervalSums sums;
        size_t first = 0;
        for (int i = 0; i <= offsets; ++i) {
            const double c = s + i * kOffsetStep - kOffsetLead;
            while (first < sung.size() && sung[first].endTime <= c) ++first;
            for (int j = 0; j < kScales; ++j) {
                const double d = j * kScaleStep + kMinScale;
                for (size_t p = 0; p < phrases.size(); ++p) {
                    const PhraseShape& shape = shapes[p];
                    if (phrases[p].empty()) continue;
                    // No placement covers more than the sung time under it: skip those that
                    // cannot beat the score (the result is the same as judging them).
                    if (shape.disjoint && shape.length > 0) {
                        SungCoverage::Cursor& cursor = cursors[p * kScales + static_cast<size_t>(j)];
                        const double bound = coverage.Within(cursor, c + d * shape.before, c + d * shape.after) / (d * shape.length);
                        if (bound * (1 + kBoundSlack) < score) continue;
                    }
                    double interval = 0;
                    const double share = PlacePhrase(phrases[p], shape.p0, sung, first, c, d, sums, interval);
                    if (share > score) {
                        score = share;
                        if (placement) *placement = {static_cast<int>(p), c, d, IntervalText(interval)};
                    }
                }
            }
        }
    }
    // Notes that end before they start can push a share past 1 (or to infinity): a score is at most 1.
    const float result = static_cast<float>(std::min(score, 1.0));
    Debugger::Log("score : " + VectorTextHelper::FloatToString(result));
    return result;
}
