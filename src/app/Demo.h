#pragma once
// The demo: what the host can do so far, run for real and reported.
#include <string>

struct DemoOptions {
    std::string dataDir;
    std::string language;  // the language the game starts in; empty: its own
};

int RunDemo(const DemoOptions& options);
