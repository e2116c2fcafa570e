/*
 * Watches a run once a frame and quits the game on a stop signal or on an update failure left
 * alone for too long. Install puts the guard on an object that survives scene loads; Update looks
 * for a signal first and only then, if asked to, lets CheckUpdate time the failure. Either way the
 * reason goes into the outcome before QuitGame is called.
 */
#include "app/RunGuard.h"

#include <cstdio>

#include "app/StopSignals.h"
#include "launch/natives/DeviceActivity.h"
#include "log/Debugger.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/SceneObject.h"
#include "update/SelfUpdateManager.h"
#include "update/UpdateStep.h"

namespace {

using Base::SelfUpdateManager;

const char* FailureText(int code) {
    switch (code) {
        case SelfUpdateManager::kFailMissing: return "a download failed, a file is missing or there is no network";
        case SelfUpdateManager::kFailUnreadable:
            return "the gateway configuration or the version file is unreadable, or the network was lost";
        case SelfUpdateManager::kFailVersionNumber: return "the server's version is not a number";
        case SelfUpdateManager::kFailVersionCrc: return "the server's list checksum is not a number";
        case SelfUpdateManager::kFailPackageMd5: return "the patched client has the wrong checksum";
        default: return "the client patch did not apply";
    }
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

std::shared_ptr<RunGuard> RunGuard::Install(bool watchUpdate) {
    auto object = engine::SceneObject::Create("RunGuard");
    engine::SceneObject::DontDestroyOnLoad(object.get());
    auto guard = object->AddComponent<RunGuard>();
    guard->watchUpdate_ = watchUpdate;
    return guard;
}

void RunGuard::Update() {
    // Frames may still run after QuitGame, so this keeps the first outcome and stops a second
    // quit.
    if (quitting_) return;
    if (const int signal = StopSignals::Received()) {
        outcome_.stopSignal = signal;
        Debugger::Log(std::string("zorv run: ") + StopSignals::Name(signal) + " received; quitting");
        quitting_ = true;
        natives::Activity::QuitGame();
        return;
    }
    if (watchUpdate_) CheckUpdate();
}

void RunGuard::CheckUpdate() {
    const auto& failure = SelfUpdateManager::Instance().WaitingAfterFailure();
    const double now = engine::Clock::Instance().RealtimeSinceStartup();
    if (!failure) {
        // The update is no longer waiting after a failure, so the next one seen starts a fresh
        // wait.
        failureSerial_ = 0;
        return;
    }
    // A new serial means a retry failed again, which restarts the wait. A failure first seen at 10
    // s ends the run at the first check from 15 s on; if another is seen at 13 s, that moves to 18
    // s.
    if (failure->serial != failureSerial_) {
        failureSerial_ = failure->serial;
        failureSince_ = now;
        return;
    }
    if (now - failureSince_ < kGiveUpSeconds) return;
    outcome_.failure = std::string("the update failed at ") + Base::ToString(failure->state) + " (code " +
                       std::to_string(failure->code) + ": " + FailureText(failure->code) + ") and nobody tried it again within " +
                       SecondsText(kGiveUpSeconds);
    Debugger::LogError("zorv run: " + outcome_.failure + "; quitting");
    quitting_ = true;
    natives::Activity::QuitGame();
}
