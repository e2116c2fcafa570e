#pragma once
// Runs the client's frame loop headless: the data folder, logging, stored settings and the
// per-frame services, for a number of frames, a time, or until a quit request.
#include <cstdint>
#include <functional>
#include <string>

struct ClientRunOptions {
    std::string dataDir;
    int64_t frames = -1;   // < 0: no frame limit
    double seconds = -1;   // < 0: no time limit
    int frameRate = -1;    // < 1: the platform default
    // Called on the main thread once the services are up, before the first frame.
    std::function<void()> onStarted;
};

struct ClientRunResult {
    int64_t frames = 0;
    double seconds = 0;       // real time the loop ran
    double gameSeconds = 0;   // game time at the end
    bool quitRequested = false;
    bool settingsSaved = false;
};

ClientRunResult RunClient(const ClientRunOptions& options);
