/*
 * Fills the table of calls through which GPSData reaches DeviceLocation, and registers it together
 * with a lookup for the behaviour that hosts its routines. The lambdas fetch the singletons when
 * they are called, so the wiring itself starts no location service.
 */
#include "launch/LocationWiring.h"

#include "device/GPSData.h"
#include "launch/GameClient.h"
#include "launch/natives/DeviceLocation.h"

void WireLocation() {
    using natives::DeviceLocation;
    GPSData::DeviceCalls calls;
    calls.isEnabledByUser = [] { return DeviceLocation::Instance().IsEnabledByUser(); };
    calls.start = [](float accuracy, float distance) { DeviceLocation::Instance().Start(accuracy, distance); };
    calls.status = [] {
        // There is no default case, so a compiler can warn when a status is added; Stopped breaks
        // out to the final return.
        switch (DeviceLocation::Instance().status()) {
            case natives::LocationStatus::Initializing: return GPSData::ServiceStatus::Initializing;
            case natives::LocationStatus::Running: return GPSData::ServiceStatus::Running;
            case natives::LocationStatus::Failed: return GPSData::ServiceStatus::Failed;
            case natives::LocationStatus::Stopped: break;
        }
        return GPSData::ServiceStatus::Stopped;
    };
    calls.lastData = [] {
        const natives::LocationFix fix = DeviceLocation::Instance().lastData();
        return GPSData::Reading{fix.latitude, fix.longitude, fix.timestamp};
    };
    calls.stop = [] { DeviceLocation::Instance().Stop(); };
    GPSData::Instance().SetDeviceCalls(std::move(calls));
    // Looked up on each call, so a GameClient created after the wiring is still found.
    GPSData::Instance().SetRoutineHost([]() -> engine::Behaviour* { return GameClient::Instance(); });
}
