// The key estimate, step by step:
//   1. peaks: positions 3..length-4 with a level of at least 5 that are strictly above their
//      three neighbours on either side; the largest level (and its bin) is kept on the way;
//   2. peaks below 2/5 of the largest level are dropped;
//   3. with fewer than two peaks, the answer is the largest bin (one peak) or nothing;
//   4. every pair of peaks A < B whose spacing d = B - A and A are near multiples of each other
//      (|hi - k lo| < 5 for some k, hi/lo the larger/smaller of d and A) gives A an estimate of
//      the fundamental, (hi/k + lo)/2, and the partner B;
//   5. without estimates, the answer is the largest bin;
//   6. each peak's estimates are grouped (within 3 of a group's first); a peak with one largest
//      group keeps the partners of that group, and the peaks with the most consistent partners
//      win;
//   7./8. the spacings between the winners' partners give candidates, grouped the same way; the
//      mean of the largest group is the answer.
#include "effects/spectrum/KeyBin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace effects::detail {

namespace {

constexpr float kPeakFloor = 5;
constexpr int kNeighbours = 3;
constexpr float kHarmonicTolerance = 5;
constexpr float kGroupWidth = 3;

// An estimate of the fundamental from two spacings, when one is near a multiple of the other:
// k runs 1..maxK; the first k with |hi - k lo| < 5 gives (hi/k + lo)/2.
bool HarmonicEstimate(int spacing, int first, int maxK, int shortMaxK, float& estimate) {
    const int hi = std::max(spacing, first);
    const int lo = std::min(spacing, first);
    const int limit = spacing < first ? shortMaxK : maxK;
    for (int k = 1; k <= limit; ++k) {
        if (std::fabs(static_cast<float>(hi - k * lo)) < kHarmonicTolerance) {
            estimate = (static_cast<float>(hi) / static_cast<float>(k) + static_cast<float>(lo)) / 2;
            return true;
        }
    }
    return false;
}

struct Group {
    float first = 0;
    float sum = 0;
    std::vector<size_t> members;  // indexes of the grouped values
};

// Groups values by their distance to each group's first value (the first group within 3).
size_t GroupOf(std::vector<Group>& groups, float value) {
    for (size_t g = 0; g < groups.size(); ++g)
        if (std::fabs(value - groups[g].first) < kGroupWidth) return g;
    groups.push_back(Group{value, 0, {}});
    return groups.size() - 1;
}

struct PeakEstimates {
    int bin = 0;
    std::vector<float> estimates;
    std::vector<int> partners;
};

}  // namespace

float EstimateKeyBin(std::span<const float> levels, int startIndex) {
    const int length = static_cast<int>(levels.size());
    // 1. Peaks.
    float max = 0;
    int maxBin = 0;
    std::vector<int> peaks;
    for (int p = kNeighbours; p <= length - 1 - kNeighbours; ++p) {
        const float level = levels[static_cast<size_t>(p)];
        if (!(level >= kPeakFloor)) continue;
        if (level > max) {
            max = level;
            maxBin = p + startIndex;
        }
        bool above = true;
        for (int n = 1; n <= kNeighbours && above; ++n)
            above = level > levels[static_cast<size_t>(p - n)] && level > levels[static_cast<size_t>(p + n)];
        if (above) peaks.push_back(p + startIndex);
    }
    // 2. Pruning.
    const float keep = 2 * max / 5;
    std::erase_if(peaks, [&](int bin) { return levels[static_cast<size_t>(bin - startIndex)] < keep; });
    // 3. Too few peaks.
    if (peaks.size() < 2) return peaks.size() == 1 ? static_cast<float>(maxBin) : 0.0f;

    // 4. Harmonic pairs. Peaks are in ascending order, so a peak's first estimate comes before
    // those of every later peak: the list below is in the order in which peaks got one.
    std::vector<PeakEstimates> withEstimates;
    for (size_t a = 0; a < peaks.size(); ++a) {
        PeakEstimates found{peaks[a], {}, {}};
        for (size_t b = a + 1; b < peaks.size(); ++b) {
            float estimate = 0;
            if (HarmonicEstimate(peaks[b] - peaks[a], peaks[a], 63, 5, estimate)) {
                found.estimates.push_back(estimate);
                found.partners.push_back(peaks[b]);
            }
        }
        if (!found.estimates.empty()) withEstimates.push_back(std::move(found));
    }
    // 5. No estimates.
    if (withEstimates.empty()) return static_cast<float>(maxBin);

    // 6. Consistent partners.
    size_t best = 0;
    std::vector<std::vector<int>> winners;
    for (PeakEstimates& peak : withEstimates) {
        std::vector<Group> groups;
        size_t largestSize = 0;
        std::vector<size_t> largest;
        for (size_t e = 0; e < peak.estimates.size(); ++e) {
            const size_t g = GroupOf(groups, peak.estimates[e]);
            groups[g].members.push_back(e);
            const size_t size = groups[g].members.size();
            if (size > largestSize) {
                largestSize = size;
                largest.assign(1, g);
            } else if (size == largestSize && size >= best &&
                       std::find(largest.begin(), largest.end(), g) == largest.end()) {
                largest.push_back(g);
            }
        }
        std::vector<int> partners{peak.bin};
        size_t count = 0;
        if (largest.size() == 1) {
            for (size_t e : groups[largest[0]].members) partners.push_back(peak.partners[e]);
            count = partners.size();
        } else {
            count = peak.partners.size();
            partners.insert(partners.end(), peak.partners.begin(), peak.partners.end());
        }
        if (count > best) {
            best = count;
            winners.assign(1, std::move(partners));
        } else if (count == best) {
            winners.push_back(std::move(partners));
        }
    }

    // 7. Candidates from the spacings within each winner's partner list.
    std::vector<float> candidates;
    for (const std::vector<int>& partners : winners) {
        for (size_t x = 0; x < partners.size(); ++x) {
            for (size_t y = x + 1; y < partners.size(); ++y) {
                float candidate = 0;
                if (HarmonicEstimate(partners[y] - partners[x], partners[x], 4, 4, candidate))
                    candidates.push_back(candidate);
            }
        }
    }
    // 8. The largest group of candidates.
    if (candidates.empty()) return static_cast<float>(maxBin);
    std::vector<Group> groups;
    size_t chosen = 0;
    size_t chosenSize = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
        const size_t g = GroupOf(groups, candidates[c]);
        groups[g].members.push_back(c);
        groups[g].sum += candidates[c];
        if (groups[g].members.size() > chosenSize) {
            chosenSize = groups[g].members.size();
            chosen = g;
        }
    }
    return groups[chosen].sum / static_cast<float>(chosenSize);
}

}  // namespace effects::detail
