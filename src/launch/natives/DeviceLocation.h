#pragma once
// The device's location service, as the Linux device layer offers it: where the position comes
// from is the device profile's choice (`zorv run --location`):
//
//   LAT,LON            a fixed position (degrees; latitude -90..90, longitude -180..180)
//   FILE               a track: lines "SECONDS LAT LON" (commas or spaces; "#" starts a comment),
//                      each fix current from its time on, counted in game seconds from Start;
//                      a bad line or a position out of range is reported with its line number
//                      and skipped
//   gpsd[:HOST[:PORT]] the fixes a gpsd sends (default localhost:2947), read on a thread of
//                      the service's own; no gpsd answering makes the service fail
//   (none)             location is switched off, as a user would switch it off
//
// The service is enabled by the user when a source is set and the LOCATION permission is
// granted. Start begins at Initializing (a service already started goes on as it is, unless it
// failed); Running once a fix exists; Failed when the source cannot
// give one (a track without a valid line, a file that cannot be read, no gpsd). Stop ends it and
// forgets its fix. Main thread, except the gpsd reader, which shares only the fix and status
// under a lock.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace natives {

namespace detail { class LocationService; }

struct LocationSource {
    enum class Kind { None, Fixed, Track, Gpsd };
    Kind kind = Kind::None;
    double latitude = 0, longitude = 0;  // Fixed
    std::string trackFile;               // Track
    std::string gpsdHost = "localhost";  // Gpsd
    std::string gpsdPort = "2947";

    // Nothing for "LAT,LON" out of range; a text that is neither a position nor gpsd is a file.
    static std::optional<LocationSource> Parse(std::string_view text);
};

enum class LocationStatus { Stopped, Initializing, Running, Failed };

struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double timestamp = 0;  // seconds since the Unix epoch
};

class DeviceLocation {
public:
    static DeviceLocation& Instance();
    ~DeviceLocation();

    bool IsEnabledByUser() const;
    void Start(float desiredAccuracy, float updateDistance);
    LocationStatus status();
    LocationFix lastData();
    void Stop();

private:
    std::unique_ptr<detail::LocationService> service_;
};

}  // namespace natives
