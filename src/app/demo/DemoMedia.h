#pragma once
// The demo's media step, after the client's run, while zorv serve still runs: it uploads a picture
// to the content server's upload endpoint and keeps its answer, asks GPSData for the position (the
// device profile's fixed position, Greenwich), and plays the bundled video (the raw resource
// "Video/DemoClip.mp4", found through VideoAsset in the client's data folder or package) to its end.
//
// Runs on the main thread with frames of its own on a manual clock (the clock is real again after
// it); each part has a limit in real time, so a fault ends the step instead of hanging it.
#include <string>
#include <vector>

struct DemoMediaResult {
    std::string upload;    // the server's answer as the callback saw it
    std::string position;  // "N:51.4779 E:-0.0015"
    std::string video;     // what played, to its end
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// uploadUrl: the content server's "upload" address; workDir: where the picture is made.
DemoMediaResult RunDemoMedia(const std::string& uploadUrl, const std::string& workDir);
// The summary lines, and a FAILED line for each problem.
void PrintDemoMedia(const DemoMediaResult& result);
