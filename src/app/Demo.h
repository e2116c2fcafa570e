#pragma once
// The demo: what the host can do so far, run for real and reported.
#include <string>

struct DemoOptions {
    std::string dataDir;
};

int RunDemo(const DemoOptions& options);
