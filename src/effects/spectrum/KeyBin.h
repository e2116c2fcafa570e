#pragma once
// Inside the spectrum library: the key estimate of SpectrumAnalyzer::GetKeyFrequency, apart so
// that its steps can be read in one place.
#include <span>

namespace effects::detail {

// The bin of the block's dominant pitch (fractional when it comes from averaged harmonic
// spacings), or 0 when the levels hold nothing to go on. levels[p] is the level of bin
// p + startIndex.
float EstimateKeyBin(std::span<const float> levels, int startIndex);

}  // namespace effects::detail
