// The gpsd source: a thread of its own opens the daemon's socket, watches its reports and keeps
// the newest fix of mode 2D or 3D; the main thread reads fix and status under the lock. Stopping
// the service stops and joins the thread (reads wait at most a quarter of a second).
#include <gps.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <thread>

#include "launch/natives/LocationService.h"
#include "platform/engine/core/Console.h"

namespace natives::detail {

namespace {

constexpr int kWaitMicroseconds = 250000;

class GpsdLocation : public LocationService {
public:
    explicit GpsdLocation(const LocationSource& source)
        : reader_([this, host = source.gpsdHost, port = source.gpsdPort](std::stop_token stop) { Read(stop, host, port); }) {}
    ~GpsdLocation() override {
        reader_.request_stop();
        reader_.join();
    }

    LocationStatus status() override {
        std::lock_guard<std::mutex> lock(mu_);
        return status_;
    }
    LocationFix fix() override {
        std::lock_guard<std::mutex> lock(mu_);
        return fix_;
    }

private:
    void Read(std::stop_token stop, const std::string& host, const std::string& port) {
        gps_data_t data{};
        if (gps_open(host.c_str(), port.c_str(), &data) != 0) {
            engine::Console::LogWarning("location: no gpsd answers at " + host + ":" + port);
            Set(LocationStatus::Failed, nullptr);
            return;
        }
        gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
        while (!stop.stop_requested()) {
            if (!gps_waiting(&data, kWaitMicroseconds)) continue;
            if (gps_read(&data, nullptr, 0) < 0) {
                engine::Console::LogWarning("location: gpsd at " + host + ":" + port + " went away");
                Set(LocationStatus::Failed, nullptr);
                break;
            }
            if (data.fix.mode >= MODE_2D && std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude)) {
                const LocationFix fix{data.fix.latitude, data.fix.longitude,
                                      static_cast<double>(data.fix.time.tv_sec) + data.fix.time.tv_nsec * 1e-9};
                Set(LocationStatus::Running, &fix);
            }
        }
        gps_stream(&data, WATCH_DISABLE, nullptr);
        gps_close(&data);
    }

    void Set(LocationStatus status, const LocationFix* fix) {
        std::lock_guard<std::mutex> lock(mu_);
        status_ = status;
        if (fix) fix_ = *fix;
    }

    std::mutex mu_;
    LocationStatus status_ = LocationStatus::Initializing;
    LocationFix fix_;
    std::jthread reader_;  // last: it starts once the fields above exist
};

}  // namespace

std::unique_ptr<LocationService> StartGpsdLocation(const LocationSource& source) {
    return std::make_unique<GpsdLocation>(source);
}

}  // namespace natives::detail
