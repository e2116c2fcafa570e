#include "rooms/judge/PhraseJudge.h"

#include <algorithm>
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

// Overlap per whole-semitone interval of one placed phrase; intervals are few, so a flat list.
class IntervalSums {
public:
    void Clear() { sums_.clear(); }
    double Add(int interval, double overlap) {
        for (auto& [key, sum] : sums_) {
            if (key == interval) return sum += overlap;
        }
        sums_.emplace_back(interval, overlap);
        return overlap;
    }

private:
    std::vector<std::pair<int, double>> sums_;
};

// The phrase's share at one placement: the best interval's overlap over the stretched length.
double PlacePhrase(const SingPhrase& phrase, const std::vector<SingNote>& sung, double c, double d,
                   IntervalSums& sums, int& bestInterval) {
    sums.Clear();
    const double p0 = phrase.front().startTime;
    double best = 0, total = 0;
    // Start at the first sung note that ends after c: the phrase's first note is placed at c, and
    // its sweep steps over every note that ends at or before it without adding anything.
    size_t k = static_cast<size_t>(
        std::upper_bound(sung.begin(), sung.end(), c, [](double v, const SingNote& r) { return v < r.endTime; }) -
        sung.begin());
    for (const SingNote& note : phrase) {
        total += d * (note.endTime - note.startTime);
        const double o = c + d * (note.startTime - p0);
        const double m = c + d * (note.endTime - p0);
        while (k < sung.size()) {
            const SingNote& r = sung[k];
            if (m <= r.startTime) break;
            if (o < r.endTime) {
                const double overlap = std::min(m, static_cast<double>(r.endTime)) - std::max(o, static_cast<double>(r.startTime));
                const int interval = static_cast<int>(std::floor(r.level - note.level + 0.5));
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

}  // namespace

float JudgeSungNotes(const std::vector<SingPhrase>& phrases, const std::vector<SingNote>& sung,
                     PhrasePlacement* placement) {
    double score = -1;
    if (!sung.empty()) {
        const double s = sung.front().startTime, e = sung.back().endTime;
        const int offsets = static_cast<int>(std::floor((e - s) / kOffsetStep)) + kExtraOffsets;
        IntervalSums sums;
        for (int i = 0; i <= offsets; ++i) {
            const double c = s + i * kOffsetStep - kOffsetLead;
            for (int j = 0; j < kScales; ++j) {
                const double d = j * kScaleStep + kMinScale;
                for (size_t p = 0; p < phrases.size(); ++p) {
                    if (phrases[p].empty()) continue;
                    int interval = 0;
                    const double share = PlacePhrase(phrases[p], sung, c, d, sums, interval);
                    if (share > score) {
                        score = share;
                        if (placement) *placement = {static_cast<int>(p), c, d, interval};
                    }
                }
            }
        }
    }
    const float result = static_cast<float>(score);
    Debugger::Log("score : " + VectorTextHelper::FloatToString(result));
    return result;
}
