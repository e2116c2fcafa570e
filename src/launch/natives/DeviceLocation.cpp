/*
 * Turns a location setting into a source and runs the service that supplies fixes from it. Parse
 * sorts the text into none, gpsd, a fixed position or a track file; Start checks the profile and
 * builds the matching service, and the status and fix calls ask that service. Without a service
 * the status is Stopped and the fix is all zeros. A track is read once, when its service is built,
 * and later calls pick the current point from the engine's clock.
 */
#include "launch/natives/DeviceLocation.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "launch/natives/DeviceProfile.h"
#include "launch/natives/LocationService.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/Time.h"

namespace natives {

namespace {

// The permission type handed to the profile's IsGranted.
constexpr int kLocationPermission = 4;

// Both limits are inclusive. The finite checks matter because from_chars also accepts "inf" and
// "nan".
bool InRange(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Numbers separated by commas or white space; nothing when a field is not a number.
std::optional<std::vector<double>> Numbers(std::string_view text) {
    // Separators are skipped in runs, so "1,,2" gives two numbers, and text with only separators
    // gives an empty list, which is not an error. The carriage return counts as a separator so
    // that track files with Windows line ends parse.
    std::vector<double> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i >= text.size()) break;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (error != std::errc()) return std::nullopt;
        out.push_back(value);
        i = static_cast<size_t>(end - text.data());
        // The number must end at a separator or at the end of the text; otherwise "12abc" would
        // pass as 12.
        if (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') return std::nullopt;
    }
    return out;
}

// A position that never changes. It is stamped once, when the service is built, so later reads
// return the same timestamp.
class FixedLocation : public detail::LocationService {
public:
    explicit FixedLocation(const LocationSource& s) : fix_{s.latitude, s.longitude, Now()} {}
    LocationStatus status() override { return LocationStatus::Running; }
    LocationFix fix() override { return fix_; }

private:
    LocationFix fix_;
};

class TrackLocation : public detail::LocationService {
public:
    explicit TrackLocation(const LocationSource& s) : started_(engine::Time::time()) {
        std::ifstream in(s.trackFile);
        if (!in) {
            engine::Console::LogError("location track " + s.trackFile + ": cannot read it");
            return;
        }
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            // Without a "#" find gives npos, and substr then keeps the whole line. The view points
            // into line, so it is valid only within this pass of the loop.
            const std::string_view text = std::string_view(line).substr(0, line.find('#'));
            const auto values = Numbers(text);
            // Blank and comment-only lines are passed over silently, though they still count in
            // the line number.
            if (values && values->empty()) continue;
            const std::string where = "location track " + s.trackFile + " line " + std::to_string(number);
            if (!values || values->size() != 3 || !std::isfinite((*values)[0])) {
                engine::Console::LogWarning(where + ": not \"SECONDS LAT LON\", skipped");
                continue;
            }
            if (!InRange((*values)[1], (*values)[2])) {
                engine::Console::LogWarning(where + ": position out of range, skipped");
                continue;
            }
            points_.push_back({(*values)[0], (*values)[1], (*values)[2]});
        }
        if (points_.empty()) engine::Console::LogError("location track " + s.trackFile + ": no position in it");
    }
    LocationStatus status() override {
        // An empty list covers both an unreadable file and one without a valid line. Failed also
        // lets a later Start build the service again and reread the file.
        if (points_.empty()) return LocationStatus::Failed;
        return Current() ? LocationStatus::Running : LocationStatus::Initializing;
    }
    LocationFix fix() override {
        const Point* p = Current();
        if (!p) return {};
        // Stamped with the time of the call, so the fix looks fresh even while the track stays on
        // one point.
        return {p->latitude, p->longitude, Now()};
    }

private:
    struct Point {
        double time, latitude, longitude;
    };
    // The last point whose time has come, in the file's order of times.
    const Point* Current() const {
        const double elapsed = engine::Time::time() - started_;
        // Scans every point, so the file need not be sorted. With points at 5 and 10 seconds, 3
        // seconds gives none, 7 the first and 12 the second; of two equal times, the later line
        // wins.
        const Point* current = nullptr;
        for (const Point& p : points_)
            if (p.time <= elapsed && (!current || p.time >= current->time)) current = &p;
        return current;
    }

    // Engine time at construction; the track's seconds count from here.
    double started_;
    std::vector<Point> points_;
};

}  // namespace

std::optional<LocationSource> LocationSource::Parse(std::string_view text) {
    LocationSource source;
    if (text.empty() || text == "none") return source;
    if (text == "gpsd" || text.starts_with("gpsd:")) {
        source.kind = Kind::Gpsd;
        // Keeps what follows "gpsd", either nothing or a part that begins with a colon. "gpsd:box"
        // sets the host and keeps the default port, while "gpsd:" and "gpsd:box:" are refused for
        // an empty part.
        std::string_view rest = text.substr(4);
        if (!rest.empty()) {
            rest.remove_prefix(1);
            const size_t colon = rest.find(':');
            source.gpsdHost = std::string(rest.substr(0, colon));
            if (colon != std::string_view::npos) source.gpsdPort = std::string(rest.substr(colon + 1));
            if (source.gpsdHost.empty() || source.gpsdPort.empty()) return std::nullopt;
        }
        return source;
    }
    const auto values = Numbers(text);
    // Exactly two numbers make a position, so "91,0" is refused as out of range, whereas "48.5"
    // alone falls through and is taken for a file name.
    if (values && values->size() == 2) {
        if (!InRange((*values)[0], (*values)[1])) return std::nullopt;
        source.kind = Kind::Fixed;
        source.latitude = (*values)[0];
        source.longitude = (*values)[1];
        return source;
    }
    source.kind = Kind::Track;
    source.trackFile = std::string(text);
    return source;
}

DeviceLocation& DeviceLocation::Instance() {
    static DeviceLocation instance;
    return instance;
}

// Defined here because the header only declares LocationService, and unique_ptr needs the complete
// type to delete it.
DeviceLocation::~DeviceLocation() = default;

bool DeviceLocation::IsEnabledByUser() const {
    const DeviceProfile profile = DeviceProfile::Current();
    return profile.location.kind != LocationSource::Kind::None && profile.IsGranted(kLocationPermission);
}

void DeviceLocation::Start(float, float) {
    // A service that runs already goes on (a track keeps its clock); one that failed starts anew.
    if (service_ && service_->status() != LocationStatus::Failed) return;
    // Dropping the failed service first means that the status reads Stopped, not Failed, if
    // location is now switched off.
    service_.reset();
    if (!IsEnabledByUser()) return;
    const LocationSource source = DeviceProfile::Current().location;
    switch (source.kind) {
        case LocationSource::Kind::Fixed: service_ = std::make_unique<FixedLocation>(source); break;
        case LocationSource::Kind::Track: service_ = std::make_unique<TrackLocation>(source); break;
        case LocationSource::Kind::Gpsd: service_ = detail::StartGpsdLocation(source); break;
        case LocationSource::Kind::None: break;
    }
}

LocationStatus DeviceLocation::status() { return service_ ? service_->status() : LocationStatus::Stopped; }

LocationFix DeviceLocation::lastData() { return service_ ? service_->fix() : LocationFix{}; }

void DeviceLocation::Stop() { service_.reset(); }

}  // namespace natives
