/*
 * Builds the fixed song by laying out three phrases of pitches over one shared rhythm, and the
 * fixed settings for the take sung from it.
 */
#include "support/DemoSingTake.h"

namespace testsupport {

std::vector<SongNote> DemoSong() {
    const double levels[3][6] = {{60, 62, 64, 65, 64, 62}, {64, 65, 67, 69, 67, 64}, {62, 64, 62, 60, 59, 60}};
    const double lengths[6] = {1.0, 0.5, 0.5, 1.0, 0.5, 1.5};
    std::vector<SongNote> notes;
    double at = 0;
    for (const auto& phrase : levels) {
        for (int i = 0; i < 6; ++i) {
            // Each note stops 0.05 s before the next begins: the first two span 0 to 0.95 and 1.0
            // to 1.45. A phrase lasts 5 s plus 1 s of rest, so phrases start at 0, 6 and 12.
            notes.push_back({at, at + lengths[i] - 0.05, phrase[i]});
            at += lengths[i];
        }
        at += 1.0;
    }
    return notes;
}

TakeOptions DemoTakeOptions() {
    TakeOptions o;
    o.rate = 22050;
    o.vibratoCents = 20;
    o.snrDb = 30;
    o.leadSeconds = 1.0;
    o.tailSeconds = 0.5;
    o.clickSeconds = kDemoClickSeconds;
    o.seed = 2026;
    return o;
}

}  // namespace testsupport
