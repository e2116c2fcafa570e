#pragma once
// RunGuard: what ends a client run before its frame or time limit, checked once a frame on the
// main thread from a kept scene object (it survives scene loads and restarts of the boot):
//  - a stop signal (StopSignals.h): logged, then the app's quit path;
//  - in a run that nobody answers at a terminal, an update that failed and that nobody tried
//    again for kGiveUpSeconds. The update screen's own retries come first; once the flow has
//    waited that long after its last failure the reason is logged as an error and the app quits.
// The run reads the outcome once its frame loop has ended.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/scene/Behaviour.h"

class RunGuard : public engine::Behaviour {
public:
    // Real time an update may wait after a failure for somebody to try it again.
    static constexpr double kGiveUpSeconds = 5;

    struct Outcome {
        int stopSignal = 0;   // the stop signal that ended the run; 0: none
        std::string failure;  // why the guard ended the run (an update nobody retried); empty: it did not
    };

    // Adds the guard to a new kept object. watchUpdate: nobody answers at a terminal and the run
    // has an update flow to watch.
    static std::shared_ptr<RunGuard> Install(bool watchUpdate);

    const Outcome& outcome() const { return outcome_; }

protected:
    void Update() override;

private:
    void CheckUpdate();

    bool watchUpdate_ = false;
    bool quitting_ = false;
    Outcome outcome_;
    uint64_t failureSerial_ = 0;  // the failure being timed; 0: none
    double failureSince_ = 0;     // real time it was first seen
};
