#pragma once
// A curve of values over time through keys (time, value), linear between keys and held flat
// before the first key and after the last. No keys: 0 everywhere. Keys are kept sorted by time.
#include <algorithm>
#include <vector>

namespace engine {

struct CurveKey {
    float time = 0;
    float value = 0;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<CurveKey> keys) { SetKeys(std::move(keys)); }
    // The curve that is `value` from time `from` to time `to`.
    static AnimationCurve Constant(float from, float to, float value) { return AnimationCurve({{from, value}, {to, value}}); }

    const std::vector<CurveKey>& keys() const { return keys_; }
    void SetKeys(std::vector<CurveKey> keys) {
        std::stable_sort(keys.begin(), keys.end(), [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
        keys_ = std::move(keys);
    }

    float Evaluate(float time) const {
        if (keys_.empty()) return 0;
        if (!(time > keys_.front().time)) return keys_.front().value;
        if (!(time < keys_.back().time)) return keys_.back().value;
        const auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                           [](float t, const CurveKey& k) { return t < k.time; });
        const CurveKey& b = *next;
        const CurveKey& a = *(next - 1);
        if (b.time <= a.time) return b.value;
        return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
    }

private:
    std::vector<CurveKey> keys_;
};

}  // namespace engine
