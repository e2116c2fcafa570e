/*
 * Polls the device's location service from one coroutine and keeps the latest fix in posx and
 * posy, which GetGPSPosition reads. StartGPS needs a host from SetRoutineHost and runs Update on
 * it. Update reads calls_ anew at each step, so calls set later still take effect in a running
 * routine. A failed attempt waits and starts over from the check of the user's location switch.
 */
#include "device/GPSData.h"

#include <charconv>
#include <string>

#include "log/Debugger.h"
#include "platform/engine/scene/Behaviour.h"

namespace {

constexpr float kDesiredAccuracyMeters = 10;
constexpr float kUpdateDistanceMeters = 10;
constexpr int kInitWaits = 60;
constexpr double kRetrySeconds = 60;
constexpr double kRefreshSeconds = 300;

// The shortest text that reads back as the same number.
std::string Number(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

}  // namespace

void GPSData::SetDeviceCalls(DeviceCalls calls) { calls_ = std::move(calls); }

void GPSData::SetRoutineHost(std::function<engine::Behaviour*()> host) { host_ = std::move(host); }

bool GPSData::IsRunning() const { return updateRoutine_.IsRunning(); }

void GPSData::StartGPS() {
    if (updateRoutine_.IsRunning()) return;
    engine::Behaviour* host = host_ ? host_() : nullptr;
    if (!host) {
        Debugger::LogWarning("GPSData.StartGPS: no host object to run the location updates on");
        return;
    }
    // The host is remembered because SetRoutineHost may change the lookup before StopGPS, and the
    // routine must be stopped on the behaviour that runs it.
    routineOwner_ = host;
    updateRoutine_ = host->StartRoutine(Update());
}

void GPSData::StopGPS() {
    if (!updateRoutine_.IsRunning()) return;
    routineOwner_->StopRoutine(updateRoutine_);
    if (calls_.stop) calls_.stop();
    updateRoutine_ = {};
    routineOwner_ = nullptr;
}

bool GPSData::GetGPSPosition(float& x, float& y) const {
    if (std::isnan(posx) || std::isnan(posy)) return false;
    x = posx;
    y = posy;
    return true;
}

engine::Routine GPSData::Update() {
    for (;;) {
        const bool enabled = calls_.isEnabledByUser && calls_.isEnabledByUser();
        if (!enabled) {
            Debugger::Log(std::string("isEnabledByUser value is:") + (enabled ? "True" : "False") + " Please turn on the GPS");
            co_await engine::WaitForSeconds{kRetrySeconds};
            continue;
        }
        if (calls_.start) calls_.start(kDesiredAccuracyMeters, kUpdateDistanceMeters);
        // A missing status call counts as Failed, so the routine logs and retries after 60 seconds
        // instead of calling an empty function, which would throw.
        const auto status = [this] { return calls_.status ? calls_.status() : ServiceStatus::Failed; };
        int waits = kInitWaits;
        while (status() == ServiceStatus::Initializing && waits > 0) {
            co_await engine::WaitForSeconds{1};
            --waits;
        }
        const ServiceStatus now = status();
        if (now == ServiceStatus::Initializing || waits < 1) {
            Debugger::Log("Init GPS service time out");
            co_await engine::WaitForSeconds{kRetrySeconds};
            continue;
        }
        if (now != ServiceStatus::Running) {
            Debugger::Log("Unable to determine device location");
            co_await engine::WaitForSeconds{kRetrySeconds};
            continue;
        }
        const Reading reading = calls_.lastData ? calls_.lastData() : Reading{};
        Debugger::Log("N:" + Number(reading.latitude) + " E:" + Number(reading.longitude) + " Time:" + Number(reading.timestamp));
        // posx is the longitude and posy the latitude; the double values are narrowed to float
        // only after the log line has written them in full.
        posy = static_cast<float>(reading.latitude);
        posx = static_cast<float>(reading.longitude);
        // After the wait the loop starts from the top, so a location service switched off
        // meanwhile is noticed, and start is called again.
        co_await engine::WaitForSeconds{kRefreshSeconds};
    }
}
