#pragma once
// The demo's stage: bars along the bottom of the game scene's screen, lit by the music that
// plays. Its scripts note the band values twice a second ("[demo] music bands at T s: ...") and
// save a picture of the screen (music_bars.png in the data folder) the first time most bars are
// lit. The summary shows a few of those notes and the picture; the demo fails without them or
// when the values never changed.
#include <string>
#include <vector>

struct DemoMusicReport {
    std::vector<std::string> bands;  // "at 0.5 s: 12 40 ..." as the scripts noted them
    std::string picture;             // its path, empty when none was saved
    std::string lit;                 // "6 of 8 columns at 2.1 s", empty when never lit
};

// Removes a picture an earlier run left, so that the summary names only this run's.
void PrepareDemoMusic(const std::string& dataDir);
DemoMusicReport ReadDemoMusic(const std::vector<std::string>& said, const std::string& dataDir);
void PrintDemoMusic(const DemoMusicReport& report);
// Why the stage part failed; empty when it worked.
std::vector<std::string> DemoMusicProblems(const DemoMusicReport& report);
