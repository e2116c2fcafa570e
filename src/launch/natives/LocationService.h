#pragma once
// Inside the device layer: one running location source behind DeviceLocation.
#include <memory>

#include "launch/natives/DeviceLocation.h"

namespace natives::detail {

class LocationService {
public:
    virtual ~LocationService() = default;
    virtual LocationStatus status() = 0;
    virtual LocationFix fix() = 0;
};

std::unique_ptr<LocationService> StartFixedLocation(const LocationSource& source);
std::unique_ptr<LocationService> StartTrackLocation(const LocationSource& source);
// Connects on a thread of its own; the service reports Failed when no gpsd answers.
std::unique_ptr<LocationService> StartGpsdLocation(const LocationSource& source);

}  // namespace natives::detail
