#pragma once
// GPSData: the player's position for the scripts. While asked to (StartGPS), an update routine on
// the host object runs the device's location service and keeps the last longitude (posx) and
// latitude (posy); the position stays after StopGPS.
//
// The routine, repeated after each wait:
//   1. location switched off by the user: "isEnabledByUser value is:False Please turn on the
//      GPS", wait 60 s;
//   2. start the service (10 m accuracy, 10 m update distance), then wait up to 60 times 1 s
//      while it is initializing;
//   3. still initializing: "Init GPS service time out", wait 60 s;
//   4. failed: "Unable to determine device location", wait 60 s;
//   5. running: "N:<lat> E:<lon> Time:<timestamp>", keep the position, wait 300 s.
//
// The device's service and the host object are given by the boot (SetDeviceCalls,
// SetRoutineHost), as the layers below the boot cannot reach them. Main thread only.
#include <cmath>
#include <functional>

#include "base/Singleton.h"
#include "platform/engine/scene/Routine.h"

namespace engine { class Behaviour; }

class GPSData : public Base::Singleton<GPSData> {
public:
    enum class ServiceStatus { Stopped, Initializing, Running, Failed };
    struct Reading {
        double latitude = 0, longitude = 0, timestamp = 0;
    };
    struct DeviceCalls {
        std::function<bool()> isEnabledByUser;
        std::function<void(float desiredAccuracy, float updateDistance)> start;
        std::function<ServiceStatus()> status;
        std::function<Reading()> lastData;
        std::function<void()> stop;
    };

    float posx = NAN;
    float posy = NAN;

    void SetDeviceCalls(DeviceCalls calls);
    // The behaviour that runs the update routine (the host object); null while there is none.
    void SetRoutineHost(std::function<engine::Behaviour*()> host);

    void StartGPS();
    void StopGPS();
    // False, leaving x and y alone, until both are known.
    bool GetGPSPosition(float& x, float& y) const;
    bool IsRunning() const;

private:
    friend class Base::Singleton<GPSData>;
    GPSData() = default;

    engine::Routine Update();

    DeviceCalls calls_;
    std::function<engine::Behaviour*()> host_;
    engine::RoutineHandle updateRoutine_;
    engine::Behaviour* routineOwner_ = nullptr;
};
