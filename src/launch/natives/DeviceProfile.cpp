/*
 * Holds one profile for the whole process and translates between option texts, permission numbers
 * and their values. Readers get a copy taken under a lock, so a later change does not reach a copy
 * already handed out; to change a setting, a caller edits a copy and passes it back whole. Storing
 * a profile also forwards its network choice to the engine. The parsers touch no shared state and
 * report unknown text through their result.
 */
#include "launch/natives/DeviceProfile.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <utility>

#include "platform/engine/core/Application.h"

namespace natives {
namespace {

// Order matters: the name at index i belongs to permission type i + 1, and the parser and
// PermissionName both rely on it.
constexpr std::array<std::string_view, DeviceProfile::kPermissionTypeCount> kPermissionNames{
    "CALENDAR", "CAMERA", "CONTACTS", "LOCATION", "MICROPHONE", "PHONE", "SENSORS", "SMS", "STORAGE"};

struct Shared {
    std::mutex lock;
    DeviceProfile profile;
};

Shared& GetShared() {
    // Initialisation of a local static is thread-safe, so simultaneous first callers get the same
    // object.
    static Shared* shared = new Shared;  // read by other threads until the process ends
    return *shared;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// No choice stays no choice, which leaves the engine without a forced value.
std::optional<engine::NetworkReachability> ReachabilityOf(std::optional<NetworkType> type) {
    if (!type) return std::nullopt;
    switch (*type) {
        case NetworkType::None: return engine::NetworkReachability::NotReachable;
        case NetworkType::Wifi: return engine::NetworkReachability::ReachableViaLocalAreaNetwork;
        case NetworkType::Mobile: return engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    }
    return std::nullopt;
}

}  // namespace

bool DeviceProfile::IsGranted(int permissionType) const {
    if (permissionType < 1 || permissionType > kPermissionTypeCount) return false;
    // Types count from 1 and the array from 0, so CAMERA, type 2, is at index 1. The range check
    // above keeps the index inside the array.
    return granted[static_cast<size_t>(permissionType - 1)];
}

bool DeviceProfile::SetGranted(int permissionType, bool isGranted) {
    if (permissionType < 1 || permissionType > kPermissionTypeCount) return false;
    granted[static_cast<size_t>(permissionType - 1)] = isGranted;
    return true;
}

DeviceProfile DeviceProfile::Current() {
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    return shared.profile;
}

void DeviceProfile::Set(DeviceProfile profile) {
    // Worked out before the profile is moved from below.
    const auto reachability = ReachabilityOf(profile.network);
    {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.profile = std::move(profile);
    }
    // Called after the lock is released: the mutex is not recursive, so code reached from here may
    // call Current() without deadlocking.
    engine::Application::SetInternetReachability(reachability);
}

std::optional<DialogAnswer> DeviceProfile::ParseDialogAnswer(std::string_view text) {
    if (EqualsIgnoringCase(text, "ok")) return DialogAnswer::Ok;
    if (EqualsIgnoringCase(text, "cancel")) return DialogAnswer::Cancel;
    if (EqualsIgnoringCase(text, "ask")) return DialogAnswer::Ask;
    return std::nullopt;
}

std::optional<NetworkType> DeviceProfile::ParseNetworkType(std::string_view text) {
    if (EqualsIgnoringCase(text, "none")) return NetworkType::None;
    if (EqualsIgnoringCase(text, "wifi")) return NetworkType::Wifi;
    if (EqualsIgnoringCase(text, "mobile")) return NetworkType::Mobile;
    return std::nullopt;
}

// Names are tried first, then a plain number. The whole text must be digits that fit: "5" gives 5,
// while "5x" stops early, "12" is out of range and an empty text does not parse, so those give 0.
int DeviceProfile::ParsePermissionType(std::string_view text) {
    for (size_t i = 0; i < kPermissionNames.size(); ++i) {
        if (EqualsIgnoringCase(text, kPermissionNames[i])) return static_cast<int>(i) + 1;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || number < 1 || number > kPermissionTypeCount)
        return 0;
    return number;
}

std::string_view DeviceProfile::PermissionName(int permissionType) {
    if (permissionType < 1 || permissionType > kPermissionTypeCount) return {};
    return kPermissionNames[static_cast<size_t>(permissionType - 1)];
}

}  // namespace natives
