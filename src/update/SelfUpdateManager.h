#pragma once
// SelfUpdateManager: brings the client up to date before the game starts, as a state machine
// whose every step is shown to the update screen.
//
// It fetches the gateway configuration, learns the content and patch servers, compares the
// server's version file with the client and then does one of four things: nothing, download the
// changed resources, patch or replace the client package, or send the player to the download
// page. In repair mode ("FIX_GAME_CLIENT" = 1) it checks every file by its real CRC and restarts
// the client afterwards.
//
// Call flow (UpdateState names; "auto" steps run at once, the others wait for the screen's
// UpdateStep::CallBack):
//   Start -> [InstallNewClient for a left-over newer package] | CheckNetWork -> DownloadGateway
//   -> SetResourceUrl (wait) -> ComparServerVersion | UpdateFinish (review mode, full build)
//   ComparServerVersion -> DownloadNewVersionTip | UpdateFinish (list unchanged)
//   DownloadNewVersionTip -> DownloadResourceList -> ComparServerResource -> DownloadServerResource
//        (wait) -> RestartClient (wait) | ReloadConfigs -> UpdateFinish
//     | DownloadPatchConfig -> DownloadNewClientPatch (wait) -> GenerateNewClient -> InstallNewClient
//                           | DownloadNewClient (wait) -> InstallNewClient | OpenNewClientUrl
//     | OpenNewClientUrl (wait)
// A failed step reports its code through the fail callback and stays where it is; calling
// CallBack runs it again.
//
// Sources: SelfUpdateManager.cpp (start, state machine, gateway and version), SelfUpdateResources.cpp
// (the per-entry checks, the resource download and its periodic list saves, the network watch),
// SelfUpdateClient.cpp (patches, packages, the download page and restarts).
//
// Threads: steps and the three callbacks run on the main thread. Per-entry checks and download
// descriptions run on up to 50 traversal workers; single-file completions arrive on the download
// workers; list saves run on a thread of their own, one at a time. _threadLock guards the key
// list, the description list and replacing the data folder's list; _saveThreadLock guards
// _finishDatas. Everything else is main-thread state.
//
// Invariant: during a resource download the data folder's "NewResourceList.ab" is only ever
// replaced by the list the client started with plus entries whose files were downloaded and
// verified, so a download cut off at any point leaves a list that names no unverified file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/DownloadFile.h"
#include "base/Singleton.h"
#include "platform/engine/scene/Routine.h"
#include "platform/sys/Result.h"
#include "update/UpdateHost.h"
#include "update/UpdateStep.h"

namespace Base {

class Downloader;
class NewResourceData;
class NewResourceDatas;

class SelfUpdateManager : public Singleton<SelfUpdateManager> {
public:
    using ShowUpdateStep = std::function<void(UpdateStep& step)>;
    using ShowUpdateProgress = std::function<void(UpdateProgress& progress)>;
    using ShowUpdateStepFail = std::function<void(int code)>;

    // Failure codes beside the patcher's own results.
    static constexpr int kFailMissing = 0;     // no network, a missing file, resources left over
    static constexpr int kFailUnreadable = 1;  // gateway configuration, network lost, version fields
    static constexpr int kFailVersionNumber = 2;
    static constexpr int kFailVersionCrc = 3;
    static constexpr int kFailPackageMd5 = 100;

    // Sizes the flow assumes when it knows none (KiB).
    static constexpr int kControlFileSize = 100;
    // Bytes: a control file is text of a few KiB; anything past this is not one and is not read.
    static constexpr uintmax_t kControlFileLimit = 16u << 20;
    static constexpr int kUnknownPackageSize = 50000;
    // Seconds between two saves of the current list during a resource download.
    static constexpr int kSaveIntervalSeconds = 6;

    SelfUpdateManager();
    ~SelfUpdateManager();
    SelfUpdateManager(const SelfUpdateManager&) = delete;
    SelfUpdateManager& operator=(const SelfUpdateManager&) = delete;

    // The hooks to the scripts, the host object, the build settings and the native dialogs.
    void SetHost(UpdateHost host);

    void Start(ShowUpdateStep onShowUpdateStep, ShowUpdateProgress onShowUpdateProgress,
               ShowUpdateStepFail onShowUpdateStepFail);
    // Stops what the flow has in flight: its transfers are disposed (their threads joined) and a
    // list save still running is waited for; answers still on their way are ignored. For a new
    // start, and for the app's end, so that no transfer thread outlives the run. Main thread.
    void StopTransfers();
    // Sets the step (CallBack bound to ExcuteCurrentUpdateState, showTip = !autoexcute), shows it
    // and, when autoexcute, executes it at once.
    void ChangeCurrentUpdateState(UpdateState state, bool autoexcute, std::vector<int64_t> arg = {});
    void ExcuteCurrentUpdateState();

    // ---- The step handlers, one per UpdateState ----
    void CheckNetWork();
    void DownloadGateway();
    void SetResourceUrl();
    void ComparServerVersion();
    void DownloadNewVersionTip();
    // The per-entry check of the current list (in repair mode by the files' real CRCs).
    void CheckLoacalResource();
    void DownloadResourceList();
    void ComparServerResource();
    void DownloadServerResource();
    void OpenNewClientUrl();
    void DownloadPatchConfig();
    void DownloadNewClientPatch();
    void GenerateNewClient();
    void DownloadNewClient();
    void InstallNewClient();
    void RestartClient();
    void ReloadConfigs();
    void UpdateFinish();

    // Stores "GAME_CLIENT_RESTART_TIMES" = 0 and "FIX_GAME_CLIENT" = 0 and saves the store.
    void ClearFixGameClientRecord();
    // Moves the files finished since the last save into the working copy of the current list and
    // writes it over the data folder's list. One save at a time; any thread. Outside a resource
    // download there is no working copy, and the list is left alone.
    void SaveResourceList();
    // A decimal number such as "2.6"; -1 for anything else.
    static double GetVersionValue(std::string_view text);

    // The server's "newversion.txt": three fields separated by single spaces.
    struct ServerVersion {
        int version = 0;         // the integer part of the client version it offers
        uint32_t listCrc = 0;    // CRC-32 of the server's decompressed resource list
        std::string versionStr;  // shown to players
    };
    // The fields, or why not with the step's failure code (kFailUnreadable, kFailVersionNumber or
    // kFailVersionCrc) as the error's code. A line end after the text is ignored.
    static sys::Result<ServerVersion> ParseVersionFile(std::string_view text);

    // ---- Read by the binding and by tests ----
    UpdateStep& CurrentStep() { return _updateStep; }
    UpdateProgress& CurrentProgress() { return _updateProgress; }
    int TargetVersion() const { return _targetVersion; }
    const std::string& TargetMd5() const { return _targetMd5; }
    // Keys still to download (any thread).
    size_t NeedUpdateCount() const;
    // True while the resource download runs or is paused, and while a patch transfer runs or,
    // after it failed, waits for the step to run again (which then gives the patch up).
    bool IsDownloading() const { return _currentDownloader != nullptr; }
    // Waits for a list save that is running (main thread).
    void WaitForSave();
    // The flow waits after a failure: the current step failed and has not run again since.
    struct StepFailure {
        UpdateState state = UpdateState::CheckNetWork;
        int code = 0;
        uint64_t serial = 0;  // counts every failure, so that a watcher tells a new one from the last
    };
    // Nothing while the flow is not waiting after a failure (main thread).
    const std::optional<StepFailure>& WaitingAfterFailure() const { return _waitingAfterFailure; }

private:
    // ---- SelfUpdateManager.cpp ----
    void InstallLeftOverPackageOrCheck();
    void ShowStep();
    void ReportProgress();
    void Fail(int code);
    // A new asynchronous part of a step begins: earlier callbacks are stale from now on.
    uint64_t BeginOperation();
    bool IsCurrent(uint64_t operation) const { return operation == _operation; }
    // One control file of a step: the gateway, version, list, patch configuration, patch or package.
    struct ControlFile {
        std::string url;
        std::string url2;  // the fallback
        std::string path;
        uint32_t crc = 0;             // 0: not checked, and any old copy goes first
        bool uncompress = false;      // the server file is an LZMA container
        bool reportProgress = false;  // the transfer's fraction goes to the screen
        // The transfer is _currentDownloader from its start until the step clears it, also after
        // it failed (the patch step gives the patch up when it runs again).
        bool holdAsCurrent = false;
    };
    // Downloads one control file. Without a CRC any old copy goes first, so a failed transfer
    // reads as a missing file. onEnd runs on the main thread, unless a later operation began
    // meanwhile.
    void DownloadControlFile(ControlFile file, std::function<void()> onEnd);
    // Downloads the gateway file (the scripts' GetGatewayStr reads it); onFetched runs once it is there.
    void FetchGateway(std::function<void()> onFetched);
    void ApplyGatewayConfig();
    void LoadDownloadSettings();
    // A control file's text; refused unread past kControlFileLimit (code kFailUnreadable), and
    // kFailMissing when it cannot be read.
    static sys::Result<std::string> ReadControlFile(const std::string& path);
    static std::string PersistentFile(const std::string& name);
    static std::string PackagePath(int version);
    static bool IsFixGameClient();

    // ---- SelfUpdateResources.cpp ----
    // owner: the list when the flow holds it (the server's), null for the resource manager's.
    void CheckNeedDownloads(const NewResourceDatas& list, std::shared_ptr<const NewResourceDatas> owner);
    void OnNeedDownloadsChecked(uint64_t operation);
    void OnDownloadsBuilt(uint64_t operation);
    void OnResourceFinished(const NewResourceDatas& list, const DownloadFile& file);
    void OnResourceDownloadFinished(uint64_t operation);
    // Replaces the data folder's list with the downloaded server list and reloads it.
    void AdoptServerList();
    void StartSaveThread();
    // SaveResourceList's work, under _saveRunLock.
    void SaveWorkingList();
    void StartNetworkWatch();
    engine::Routine NetworkWatch();

    UpdateHost _host;
    ShowUpdateStep _onShowUpdateStep;
    ShowUpdateProgress _onShowUpdateProgress;
    ShowUpdateStepFail _onShowUpdateStepFail;
    UpdateStep _updateStep;
    UpdateProgress _updateProgress;

    // The server's list once loaded; the records the downloads use (the server's list, or the
    // current list's records of the keys to fetch). Both stay unchanged while workers read them.
    std::shared_ptr<const NewResourceDatas> _newResources;
    std::shared_ptr<const NewResourceDatas> _checkedList;

    std::string _sdk;
    std::string _platform;
    std::string _source;
    std::string _channelName;
    bool _updateInGame = false;
    std::string _versionUrl;
    std::string _patchUrl;
    std::string _patchUrl2;
    std::string _patchFileUrl;
    std::string _patchFileUrl2;
    int _targetVersion = -1;
    std::string _targetMd5;
    uint32_t _resourceCrc = 0;

    // Keys still to download; a set, since a large update removes its keys one by one.
    std::unordered_set<std::string> _needUpdateResources;
    std::vector<DownloadFile> _downloadFiles;
    std::atomic<int64_t> _totalSize{0};
    std::shared_ptr<Downloader> _currentDownloader;
    std::shared_ptr<Downloader> _controlDownloader;
    engine::RoutineHandle _networkWatch;

    // Periodic saves of the current list during the resource download.
    std::atomic<bool> _isSaving{false};
    std::atomic<int64_t> _lastSaveTime{0};  // steady clock, milliseconds
    std::atomic<bool> _resourceDownloadActive{false};
    std::atomic<bool> _saveFinished{false};  // the server list is on disk: finished files are saved
    std::vector<std::pair<std::string, const NewResourceData*>> _finishDatas;  // records of _checkedList
    std::unique_ptr<NewResourceDatas> _currentResourclist;
    // The data folder as the resource download began (set on the main thread before any save
    // thread of that download starts; saves write there).
    std::string _dataFolder;
    std::mutex _saveRunLock;    // one SaveResourceList at a time
    std::mutex _saveStartLock;  // guards _saveThread
    std::thread _saveThread;

    std::atomic<bool> _needRestart{false};
    std::atomic<bool> _needReload{false};

    uint64_t _operation = 0;
    uint64_t _failures = 0;
    std::optional<StepFailure> _waitingAfterFailure;
    bool _busy = false;  // a traversal or a control file transfer of the current step is running

    static std::mutex _threadLock;
    static std::mutex _saveThreadLock;
};

}  // namespace Base
