#pragma once
// The records the self-update flow hands to the update screen: which step it is in (UpdateState),
// the step itself (UpdateStep) and the progress of a transfer (UpdateProgress).
//
// The flow keeps one UpdateStep and one UpdateProgress for the life of the process and changes
// them in place; the screen reads them inside its callbacks, on the main thread.
#include <cstdint>
#include <functional>
#include <vector>

namespace Base {

// The values are what scripts see; keep them.
enum class UpdateState : int {
    CheckNetWork = 0,
    DownloadGateway = 1,
    SetResourceUrl = 2,
    ComparServerVersion = 3,
    DownloadNewVersionTip = 4,
    CheckLoacalResource = 5,
    DownloadResourceList = 6,
    ComparServerResource = 7,
    DownloadServerResource = 8,
    OpenNewClientUrl = 9,
    DownloadPatchConfig = 10,
    DownloadNewClientPatch = 11,
    GenerateNewClient = 12,
    DownloadNewClient = 13,
    InstallNewClient = 14,
    RestartClient = 15,
    ReloadConfigs = 16,
    UpdateFinish = 17,
};

inline constexpr int kUpdateStateCount = 18;

// The state's name, e.g. "CheckNetWork"; "Unknown" outside the enumeration.
const char* ToString(UpdateState state);

struct UpdateStep {
    UpdateState State = UpdateState::CheckNetWork;
    // Executes the current step; the screen calls it to continue a waiting step or to retry a
    // failed one.
    std::function<void()> CallBack;
    // True when the flow waits for the screen to call CallBack.
    bool showTip = false;
    // Empty: nothing. For DownloadServerResource, DownloadNewClientPatch and DownloadNewClient:
    // {total size in KiB, 0}.
    std::vector<int64_t> arg;
};

struct UpdateProgress {
    float Progreess = 0;    // 0 to 1
    int64_t TotalSize = 0;  // KiB
};

}  // namespace Base
