/*
 * Maps an update state to a printable name through a table indexed by the state's number.
 */
#include "update/UpdateStep.h"

namespace Base {

const char* ToString(UpdateState state) {
    // Entry n names the state with value n, so both lists change together; a name left out would
    // still compile and leave a null last entry.
    static constexpr const char* kNames[kUpdateStateCount] = {
        "CheckNetWork",         "DownloadGateway",        "SetResourceUrl",         "ComparServerVersion",
        "DownloadNewVersionTip", "CheckLoacalResource",   "DownloadResourceList",   "ComparServerResource",
        "DownloadServerResource", "OpenNewClientUrl",     "DownloadPatchConfig",    "DownloadNewClientPatch",
        "GenerateNewClient",    "DownloadNewClient",      "InstallNewClient",       "RestartClient",
        "ReloadConfigs",        "UpdateFinish",
    };
    const int index = static_cast<int>(state);
    return index >= 0 && index < kUpdateStateCount ? kNames[index] : "Unknown";
}

}  // namespace Base
