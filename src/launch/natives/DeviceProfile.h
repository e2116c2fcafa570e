#pragma once
// The device profile: how the Linux device layer answers what a phone's user or system would.
//
// The command line of `zorv run` (and tests) set it; the options and their values:
//   --dialog ok|cancel|ask       system dialogs: answered OK, cancel, or asked on the terminal
//                                ("ask" reads y/n from standard input when it is a terminal,
//                                otherwise the dialog is cancelled with a note in the log)
//   --network none|wifi|mobile   the network type reported; detected from the machine when absent
//   --deny-permission TYPE       refuse one permission (repeatable; CALENDAR ... STORAGE or 1-9);
//                                every other permission is granted
//   --photos DIR                 the folder the photo picker and the camera take pictures from
//   --install-target FILE        where InstallApk puts a package (default: the installed package)
//   --mic FILE.wav|none          the microphone: a WAV file played in as one (app/MicOptions.h),
//                                or none; absent: the machine's capture devices. Its permission
//                                is MICROPHONE (5), refused by --deny-permission MICROPHONE
//   --location LAT,LON|FILE|gpsd the location service's positions (DeviceLocation.h); absent:
//                                location is switched off. Its permission is LOCATION (4)
//
// Current() and Set() are safe from any thread. Set() also hands the network choice to the engine's
// reachability, so that the engine and the device layer agree.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "launch/natives/DeviceLocation.h"
#include "platform/mixer/RecordSource.h"

namespace natives {

enum class DialogAnswer { Ok, Cancel, Ask };
// The numbers are the device layer's "GetNetworkType" results.
enum class NetworkType : int { None = 0, Wifi = 1, Mobile = 2 };

struct DeviceProfile {
    static constexpr int kPermissionTypeCount = 9;  // 1 CALENDAR ... 9 STORAGE

    DialogAnswer dialog = DialogAnswer::Ok;
    std::optional<NetworkType> network;  // none: detected from the machine
    std::array<bool, kPermissionTypeCount> granted{true, true, true, true, true, true, true, true, true};
    std::string photosFolder;
    std::string installTarget;  // empty: engine::Application::packagePath()
    mixer::RecordSource microphone;  // what the microphone recorder's systems record from
    LocationSource location;         // where the location service takes positions from

    // False for a type outside 1-9.
    bool IsGranted(int permissionType) const;
    bool SetGranted(int permissionType, bool isGranted);
    void SetAllGranted(bool isGranted) { granted.fill(isGranted); }

    static DeviceProfile Current();
    static void Set(DeviceProfile profile);

    // Option values; nothing for a text the option does not know.
    static std::optional<DialogAnswer> ParseDialogAnswer(std::string_view text);
    static std::optional<NetworkType> ParseNetworkType(std::string_view text);
    // "CAMERA" (any case) or "2" → 2; 0 for anything else.
    static int ParsePermissionType(std::string_view text);
    // "CALENDAR" ... "STORAGE"; "" outside 1-9.
    static std::string_view PermissionName(int permissionType);
};

}  // namespace natives
