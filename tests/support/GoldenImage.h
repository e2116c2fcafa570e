#pragma once
// Golden-image checks: a frame against a committed PNG in tests/golden/.
//
//   EXPECT_TRUE(MatchesGolden(frame, "screen_masks"));
//
// Pixels must match exactly (rendering is deterministic). A missing golden fails, unless
// ZORV_UPDATE_GOLDENS=1 is set, which writes it (and rewrites a golden that no longer matches).
// A mismatch writes three pictures beside the build's tests (golden-diffs/<name>.actual.png,
// .diff.png: differing pixels red over a dimmed golden, .side.png: the golden and the actual
// side by side) and reports how many pixels differ and the largest difference of one channel.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/render/Frame.h"

namespace testsupport {

::testing::AssertionResult MatchesGolden(const engine::Frame& actual, const std::string& name);

// Where the goldens live, and where mismatches are written.
std::string GoldenPath(const std::string& name);
std::string GoldenDiffFolder();

}  // namespace testsupport
