#pragma once
// Runs the client's frame loop headless, for a number of frames, a time, or until a quit request
// or a stop signal (StopSignals.h, installed by the caller).
//
// Without a package: the data folder, logging, stored settings and the per-frame services over an
// empty scene. With a package: the package is installed as the running application and the
// client boots through the package's first scene "Launch", whose start-up component sets up
// logging and everything after it; the device profile answers for the phone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launch/natives/DeviceProfile.h"

struct ClientRunOptions {
    std::string dataDir;
    int64_t frames = -1;   // < 0: no frame limit
    double seconds = -1;   // < 0: no time limit
    int frameRate = -1;    // < 1: the platform default
    std::string packagePath;           // empty: no package, an empty frame loop
    std::string scene;                 // with a package: open this tool scene instead of booting "Launch"
    std::string externalStorage;       // where the expansion file is looked for; empty: none
    std::string language;              // the resource manager's Language from the start; empty: as it is
    natives::DeviceProfile profile;    // dialogs, network, photos
    // Called on the main thread once the services are up, before the first frame.
    std::function<void()> onStarted;
};

struct ClientRunResult {
    int64_t frames = 0;
    double seconds = 0;       // real time the loop ran
    double gameSeconds = 0;   // game time at the end
    bool quitRequested = false;
    bool settingsSaved = false;
    bool booted = true;       // false: the package could not be opened or has no "Launch" scene
    // The run ended because an installation replaced the package: the caller starts the client
    // again (ClientRestart.h) so that the installed package takes effect.
    bool restartRequested = false;
    std::string error;        // why it did not boot
    // Why a run that booted failed: its boot's initialisations, or an update that nobody at a
    // terminal could try again (RunGuard.h). Empty: it did not fail.
    std::string failure;
    int stopSignal = 0;       // the stop signal (SIGINT, SIGTERM) that ended the run in order; 0: none
};

ClientRunResult RunClient(const ClientRunOptions& options);
