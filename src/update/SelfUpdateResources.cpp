// SelfUpdateManager: which resources need downloading (checked entry by entry on traversal
// workers), the resource download, the periodic saves of the current list while it runs, and
// the network watch.
//
// Saving during a download: every verified file's (key, record) is queued in _finishDatas; at
// most every kSaveIntervalSeconds a save thread folds the queue into _currentResourclist (the
// current list as the download began) and writes it over the data folder's list in one step.
// The server's list replaces the current list only once every key has arrived.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <locale>
#include <system_error>

#include "base/FileHelper.h"
#include "base/StoredSettingKeys.h"
#include "base/TraverseInThread.h"
#include "log/Debugger.h"
#include "net/NetworkHelper.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/sys/DeferredSync.h"
#include "platform/sys/ReplaceFile.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"
#include "update/download/Downloader.h"
#include "update/SelfUpdateHelpers.h"
#include "update/SelfUpdateManager.h"

namespace fs = std::filesystem;

namespace Base {
namespace {

using Entry = google::protobuf::Map<std::string, NewResourceData>::value_type;

constexpr int kMaxOptionalLevel = 28;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using SelfUpdateHelpers::Exists;
using SelfUpdateHelpers::RemoveLogged;

const NewResourceData* Find(const NewResourceDatas* list, const std::string& key) {
    if (list == nullptr) return nullptr;
    const auto it = list->resources().find(key);
    return it == list->resources().end() ? nullptr : &it->second;
}

// What one entry check needs; read only while the workers run.
struct CheckInput {
    bool repair = false;
    std::vector<int> levels;  // enabled optional levels
    const NewResourceDatas* current = nullptr;
    const NewResourceDatas* streaming = nullptr;
    std::string dataPath;
};

enum class Verdict { Skip, Download };

Verdict CheckEntry(const CheckInput& in, const std::string& key, const NewResourceData& record) {
    const std::string file = ResourceManager::GetResourceFileName(key, record.suffix());
    if (file.empty()) return Verdict::Skip;
    const std::string local = in.dataPath + file;
    // What the client has: in repair mode the file's own CRC, else the current list's word. One
    // read answers both questions in repair mode (a CRC of 0 may still be an empty file).
    bool exists = false;
    uint32_t knownCrc = 0;
    if (in.repair) {
        knownCrc = FileHelper::GetFileCrc(local);
        exists = knownCrc != 0 || Exists(local);
    } else if ((exists = Exists(local))) {
        const NewResourceData* current = Find(in.current, key);
        knownCrc = current ? current->crc() : 0;
    }

    if (NewResourceDataExtension::IsOptional(record) && !NewResourceDataExtension::IsInstall(record)) {
        if (exists) return knownCrc != record.crc() ? Verdict::Download : Verdict::Skip;
        for (int level : in.levels) {
            if (NewResourceDataExtension::IsOptionalLevel(record, level)) return Verdict::Download;
        }
        return Verdict::Skip;
    }
    const NewResourceData* packaged = Find(in.streaming, key);
    if (packaged != nullptr && packaged->crc() == record.crc() && ResourceManager::HasStreamingFile(file, key)) {
        // The package has it: a downloaded copy would only shadow it.
        if (exists) RemoveLogged(local);
        return Verdict::Skip;
    }
    return knownCrc != record.crc() ? Verdict::Download : Verdict::Skip;
}

// Culture-aware order of the combined-file URLs (missing ones first), then the start offsets, so
// that the files of one combined file lie together in file order.
void SortForChunks(std::vector<DownloadFile>& files) {
    const auto& collate = std::use_facet<std::collate<char>>(std::locale());
    std::stable_sort(files.begin(), files.end(), [&](const DownloadFile& a, const DownloadFile& b) {
        if (a.bigFileUrl != b.bigFileUrl) {
            if (a.bigFileUrl.empty() || b.bigFileUrl.empty()) return a.bigFileUrl.empty();
            const int order = collate.compare(a.bigFileUrl.data(), a.bigFileUrl.data() + a.bigFileUrl.size(),
                                              b.bigFileUrl.data(), b.bigFileUrl.data() + b.bigFileUrl.size());
            if (order != 0) return order < 0;
            return a.bigFileUrl < b.bigFileUrl;
        }
        return a.startpos < b.startpos;
    });
}

}  // namespace

// ---- What needs downloading: the lists compared, file by file ----

void SelfUpdateManager::CheckLoacalResource() {
    const NewResourceDatas* current = ResourceManager::Instance().ResourceList();
    if (current == nullptr) {
        Debugger::LogError("CheckLoacalResource: there is no current resource list");
        Fail(kFailMissing);
        return;
    }
    // The workers read the current list itself (the main thread leaves it alone meanwhile); the
    // records to download are copied out once the check is over.
    CheckNeedDownloads(*current, nullptr);
}

void SelfUpdateManager::ComparServerResource() {
    std::shared_ptr<NewResourceDatas> list = ResourceManager::LoadResourceDatas(PersistentFile("NewResourceList.ab"));
    if (!list || list->resources().empty()) {
        Fail(kFailMissing);
        return;
    }
    Debugger::Log("new resource count : " + std::to_string(list->resources().size()));
    _newResources = list;
    const NewResourceDatas& entries = *list;
    CheckNeedDownloads(entries, std::move(list));
}

void SelfUpdateManager::CheckNeedDownloads(const NewResourceDatas& list, std::shared_ptr<const NewResourceDatas> owner) {
    auto& settings = engine::StoredSettings::Instance();
    auto in = std::make_shared<CheckInput>();
    const int fix = settings.GetInt(Base::StoredSettingKeys::kFixGameClient, 0);
    Debugger::Log("isFixGameClitent : " + std::to_string(fix));
    in->repair = fix == 1;
    const auto optional = static_cast<uint32_t>(settings.GetInt(Base::StoredSettingKeys::kResourceOptionalState, 0));
    for (int level = 1; level <= kMaxOptionalLevel; ++level) {
        if (optional & (uint32_t{1} << (level - 1))) in->levels.push_back(level);
    }
    in->current = ResourceManager::Instance().ResourceList();
    in->streaming = ResourceManager::Instance().StreamingResourceList();
    in->dataPath = ResourceManager::DataPath;

    {
        std::lock_guard<std::mutex> guard(_threadLock);
        _needUpdateResources.clear();
    }
    _totalSize = 0;
    _checkedList = owner;

    std::vector<const Entry*> entries;
    entries.reserve(list.resources().size());
    for (const Entry& entry : list.resources()) entries.push_back(&entry);
    const int count = static_cast<int>(entries.size());

    const uint64_t operation = BeginOperation();
    _busy = true;
    // An owned list and the input stay alive in the action until the traversal is over.
    TraverseInThread<const Entry*>(
        std::move(entries), count,
        [this, in, owner](const Entry* const& entry) {
            if (CheckEntry(*in, entry->first, entry->second) == Verdict::Skip) return;
            {
                std::lock_guard<std::mutex> guard(_threadLock);
                _needUpdateResources.insert(entry->first);
            }
            _totalSize += entry->second.size();
        },
        [this, operation] { OnNeedDownloadsChecked(operation); });
}

void SelfUpdateManager::OnNeedDownloadsChecked(uint64_t operation) {
    if (!IsCurrent(operation)) return;
    _busy = false;
    const size_t count = NeedUpdateCount();
    Debugger::Log("need download cout : " + std::to_string(count));
    if (!_checkedList) {
        // The current list was checked: its records of the keys to fetch, kept apart from it.
        auto records = std::make_shared<NewResourceDatas>();
        const NewResourceDatas* current = ResourceManager::Instance().ResourceList();
        std::lock_guard<std::mutex> guard(_threadLock);
        for (const std::string& key : _needUpdateResources) {
            if (const NewResourceData* record = Find(current, key)) (*records->mutable_resources())[key] = *record;
        }
        _checkedList = std::move(records);
    }
    if (count > 0) {
        _updateProgress.TotalSize = _totalSize;
        ChangeCurrentUpdateState(UpdateState::DownloadServerResource, false, {_totalSize.load(), 0});
        return;
    }
    if (Exists(PersistentFile("NewResourceList.ab"))) AdoptServerList();
    if (IsFixGameClient()) {
        ChangeCurrentUpdateState(UpdateState::RestartClient, false);
    } else {
        ChangeCurrentUpdateState(UpdateState::UpdateFinish, true);
    }
}

void SelfUpdateManager::AdoptServerList() {
    const std::string serverList = PersistentFile("NewResourceList.ab");
    const std::string target = ResourceManager::DataPath + "NewResourceList.ab";
    {
        std::lock_guard<std::mutex> guard(_threadLock);
        // Both lie below the persistent folder: a rename replaces the current list in one step,
        // synced as the current list always is.
        std::error_code ec;
        fs::create_directories(ResourceManager::DataPath, ec);
        // The files the list names are on disk before the list is.
        if (const sys::Result<> synced = sys::SyncDeferredFiles(); !synced) {
            Debugger::LogError("Copy " + serverList + " to " + target + " put off: " + synced.message());
            return;
        }
        if (const sys::Result<> moved = sys::RenameIntoPlace(serverList, target, sys::Durability::Synced); !moved) {
            Debugger::LogError("Copy " + serverList + " to " + target + " fail: " + moved.message());
            std::error_code copyError;
            fs::copy_file(serverList, target, fs::copy_options::overwrite_existing, copyError);
            if (copyError) Debugger::LogError("Copy " + serverList + " fail: " + copyError.message());
            RemoveLogged(serverList);
        }
    }
    ResourceManager::Instance().LoadResourceList();
}

// ---- The resource download ----

void SelfUpdateManager::DownloadServerResource() {
    if (_currentDownloader) {
        // Paused when the network went away; the same transfer goes on.
        _currentDownloader->PauseDownload(false);
        StartNetworkWatch();
        return;
    }
    if (_busy) {
        Debugger::LogWarning("SelfUpdateManager: DownloadServerResource is still running");
        return;
    }
    if (!_checkedList) {
        Fail(kFailMissing);
        return;
    }
    _updateProgress.Progreess = 0;
    ReportProgress();

    WaitForSave();
    const bool saveFinished = Exists(PersistentFile("NewResourceList.ab"));
    _saveFinished = saveFinished;
    if (saveFinished) {
        {
            std::lock_guard<std::mutex> guard(_saveThreadLock);
            _finishDatas.clear();
        }
        _currentResourclist = std::make_unique<NewResourceDatas>();
        if (const NewResourceDatas* current = ResourceManager::Instance().ResourceList()) *_currentResourclist = *current;
    }

    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> guard(_threadLock);
        keys.assign(_needUpdateResources.begin(), _needUpdateResources.end());
        _downloadFiles.clear();
    }
    _totalSize = 0;
    const int count = static_cast<int>(keys.size());
    const uint64_t operation = BeginOperation();
    _busy = true;
    std::shared_ptr<const NewResourceDatas> list = _checkedList;
    // Scripts may set the URLs or the folder while the workers build; they build from this copy.
    auto at = std::make_shared<const ResourceManager::Locations>(ResourceManager::CurrentLocations());
    _dataFolder = at->dataPath;
    TraverseInThread<std::string>(
        std::move(keys), count,
        [this, list, at](const std::string& key) {
            const NewResourceData* record = Find(list.get(), key);
            if (record == nullptr) return;
            const std::string ext = record->suffix().empty() ? ".ab" : record->suffix();
            const std::string file = ResourceManager::GetResourceFileName(key, ext);
            if (file.empty()) return;
            DownloadFile download = ResourceManager::Instance().GetDownladFile(
                at->resourceUrl + key + ext, at->resourceUrl2 + key + ext, at->dataPath + file, *record, *at);
            _totalSize += record->size();
            const std::string& path = record->path();
            if (path.find("Install/Unpackage/Lua.bin") != std::string::npos ||
                path.find("UI_Scenes/Install") != std::string::npos) {
                _needRestart = true;
            } else if (path.find("Install/Unpackage/Data/") != std::string::npos) {
                _needReload = true;
            }
            std::lock_guard<std::mutex> guard(_threadLock);
            _downloadFiles.push_back(std::move(download));
        },
        [this, operation] { OnDownloadsBuilt(operation); });
}

void SelfUpdateManager::OnDownloadsBuilt(uint64_t operation) {
    if (!IsCurrent(operation)) return;
    _busy = false;
    _updateProgress.Progreess = 0;
    _updateProgress.TotalSize = _totalSize;
    ReportProgress();
    _lastSaveTime = NowMs();

    std::vector<DownloadFile> files;
    {
        std::lock_guard<std::mutex> guard(_threadLock);
        files.swap(_downloadFiles);
    }
    SortForChunks(files);

    const uint64_t downloadOperation = BeginOperation();
    _resourceDownloadActive = true;
    auto onFinish = [this, downloadOperation](const Downloader::TempArgs&) {
        if (IsCurrent(downloadOperation)) OnResourceDownloadFinished(downloadOperation);
    };
    auto onProgress = [this, downloadOperation](const Downloader::ProgressParam& progress) {
        if (!IsCurrent(downloadOperation)) return;
        _updateProgress.Progreess = progress.fraction;
        _updateProgress.TotalSize = _totalSize;
        ReportProgress();
    };
    auto onSingleFinish = [this, list = _checkedList](const DownloadFile& file) { OnResourceFinished(*list, file); };
    auto downloader = Downloader::DownloadPatchFiles(std::move(files), std::move(onFinish), std::move(onProgress),
                                                     std::move(onSingleFinish));
    // An empty list finishes inside the call; then there is nothing to keep.
    if (IsCurrent(downloadOperation) && _resourceDownloadActive) {
        _currentDownloader = std::move(downloader);
        StartNetworkWatch();
    }
}

// A download worker (or the main thread, for files already current at the start).
void SelfUpdateManager::OnResourceFinished(const NewResourceDatas& list, const DownloadFile& file) {
    const std::string key = fs::path(file.savePath).stem().string();
    if (Exists(file.savePath)) {
        if (_saveFinished) {
            if (const NewResourceData* record = Find(&list, key)) {
                std::lock_guard<std::mutex> guard(_saveThreadLock);
                _finishDatas.emplace_back(key, record);
            }
        }
        std::lock_guard<std::mutex> guard(_threadLock);
        _needUpdateResources.erase(key);
    }
    if (!_saveFinished || !_resourceDownloadActive || _isSaving) return;
    if (NowMs() - _lastSaveTime < int64_t{kSaveIntervalSeconds} * 1000) return;
    bool expected = false;
    if (!_isSaving.compare_exchange_strong(expected, true)) return;
    _lastSaveTime = NowMs();
    StartSaveThread();
}

void SelfUpdateManager::StartSaveThread() {
    std::lock_guard<std::mutex> guard(_saveStartLock);
    // The last save cleared its mark as its final act; its thread is done or about to be.
    if (_saveThread.joinable()) _saveThread.join();
    try {
        _saveThread = std::thread([this] { SaveResourceList(); });
    } catch (const std::exception& e) {
        Debugger::LogException(std::string("SaveResourceList: no thread: ") + e.what());
        _isSaving = false;
    }
}

void SelfUpdateManager::WaitForSave() {
    std::lock_guard<std::mutex> guard(_saveStartLock);
    if (_saveThread.joinable()) _saveThread.join();
}

void SelfUpdateManager::SaveResourceList() {
    {
        std::lock_guard<std::mutex> run(_saveRunLock);
        try {
            SaveWorkingList();
        } catch (const std::exception& e) {
            Debugger::LogException(std::string("SaveResourceList: ") + e.what());
        }
    }
    _isSaving = false;
}

void SelfUpdateManager::SaveWorkingList() {
    // Only a resource download has a working copy; saving without one would empty the current list.
    if (!_currentResourclist) {
        Debugger::LogWarning("SaveResourceList: no resource download is running; the list stays as it is");
        return;
    }
    std::vector<std::pair<std::string, const NewResourceData*>> finished;
    {
        std::lock_guard<std::mutex> guard(_saveThreadLock);
        finished.swap(_finishDatas);
    }
    auto& resources = *_currentResourclist->mutable_resources();
    for (const auto& [key, record] : finished) resources[key] = *record;

    std::lock_guard<std::mutex> guard(_threadLock);
    Debugger::Log("SaveResourceList!!!!!!");
    // Written beside the list and moved over it: a reader sees the old list or the new one, and a
    // save that fails leaves nothing beside it.
    if (!ResourceManager::SaveCurrentList(_dataFolder, *_currentResourclist)) {
        Debugger::LogError("SaveResourceList: " + _dataFolder + "NewResourceList.ab not saved");
    }
}

void SelfUpdateManager::OnResourceDownloadFinished(uint64_t operation) {
    (void)operation;
    _resourceDownloadActive = false;
    _currentDownloader.reset();
    WaitForSave();

    if (NeedUpdateCount() > 0) {
        // Keep what did arrive: the files are verified, so the current list may name them now.
        bool pending = false;
        {
            std::lock_guard<std::mutex> guard(_saveThreadLock);
            pending = !_finishDatas.empty();
        }
        if (_saveFinished && pending) {
            SaveResourceList();
            ResourceManager::Instance().LoadResourceList();
        }
        _currentResourclist.reset();
        {
            std::lock_guard<std::mutex> guard(_saveThreadLock);
            _finishDatas.clear();
        }
        Fail(kFailMissing);
        return;
    }
    _currentResourclist.reset();
    {
        std::lock_guard<std::mutex> guard(_saveThreadLock);
        _finishDatas.clear();
    }
    if (Exists(PersistentFile("NewResourceList.ab"))) AdoptServerList();
    if (_needRestart || IsFixGameClient()) {
        ChangeCurrentUpdateState(UpdateState::RestartClient, false);
        return;
    }
    _newResources.reset();
    _checkedList.reset();
    if (_needReload) {
        ChangeCurrentUpdateState(UpdateState::ReloadConfigs, true);
    } else {
        ChangeCurrentUpdateState(UpdateState::UpdateFinish, true);
    }
}

// ---- The network watch during the download ----

void SelfUpdateManager::StartNetworkWatch() {
    if (_networkWatch.IsRunning()) return;
    _networkWatch = ResourceRoutines::Start(NetworkWatch());
}

engine::Routine SelfUpdateManager::NetworkWatch() {
    while (_currentDownloader) {
        if (NetworkHelper::GetNetWorkType() == NetworkType::NT_NONE) {
            Fail(kFailUnreadable);
            if (_currentDownloader) _currentDownloader->PauseDownload(true);
            co_return;
        }
        co_await engine::NextFrame{};
    }
}

}  // namespace Base
