// The per-file worker of a download list, and the worker thread's entry.
//
// A file pass keeps up to maxDownloadCnt per-file downloaders busy. Every URL in transfer, over
// all lists, has one entry in `downloadingfiles`; a list that meets a URL another transfer is
// already fetching does not fetch it again but waits for that transfer's outcome. The entry says
// how the transfer ended, so a waiter reports its file only when the file really arrived, gives it
// up when the owner gave it up, and fetches it itself when the owner was disposed mid-way.
//
// A slot holds one of maxDownloadCnt connections while its transfer fetches; once the body has
// arrived and the transfer only stores it, the connection counts as free and the next file starts,
// while the slot stays until the file is stored and reported.
//
// Flow of a pass: fill the slots -> poll the slots (report, retry on url / url2, give up, refill)
// until none is left -> poll the waiting files -> fetch again what a disposed owner left.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/FileHelper.h"
#include "log/Debugger.h"
#include "update/download/DownloadList.h"
#include "update/download/SmallDownloader.h"
#include "update/download/TransferState.h"
#include "update/download/WebDownloader.h"

namespace Base {

namespace {

constexpr int kMaxRetries = 2;  // after the first attempt: url, then url2
// Transfers storing their file (no longer holding a connection) per connection allowed: storing
// syncs the file, which on a busy disk takes longer than fetching a small one.
constexpr size_t kStoringPerConnection = 8;

// One URL in transfer, shared by its owner and the lists waiting for it.
struct Transfer {
    enum class Outcome { Running, Done, Failed, Abandoned };
    // Both guarded by dicLock. The owner clears downloader before it reuses or frees it.
    const WebDownloaderBase* downloader = nullptr;
    Outcome outcome = Outcome::Running;
    std::string savePath;  // where the owner stores it
};

// Shared by every list's threads for the life of the process, and never destroyed: a transfer
// thread may still be running while the process exits and runs its static destructors.
std::mutex& dicLock = *new std::mutex;
std::map<std::string, std::shared_ptr<Transfer>>& downloadingfiles = *new std::map<std::string, std::shared_ptr<Transfer>>;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The CRC the transfer computed as the bytes arrived, or else the stored file's, read back.
uint32_t StoredCrc(const WebDownloaderBase& downloader, const std::string& savePath) {
    if (const std::optional<uint32_t> crc = downloader.crc()) return *crc;
    return FileHelper::GetFileCrc(savePath);
}

void RemoveCompanions(const std::string& savePath) {
    std::error_code ec;
    std::filesystem::remove(savePath + ".temp", ec);
    std::filesystem::remove(savePath + ".downloadcfg", ec);
}

class FilePass {
public:
    FilePass(DownloadList& list, FileTransfer kind) : _list(list), _kind(kind) {}

    void Run(std::vector<DownloadFile> files) {
        while (!files.empty() && !_list.Stopping()) {
            _files = std::move(files);
            _next = 0;
            RunSlots();
            if (_list.Stopping()) break;
            files = RunWaiting();
        }
        AbandonSlots();
    }

private:
    struct Slot {
        std::unique_ptr<WebDownloaderBase> downloader;
        size_t index = 0;
        int tries = 0;
        std::shared_ptr<Transfer> transfer;
        bool connected = true;      // its transfer holds a connection
        bool retryWaiting = false;  // failed; starts again when a connection is free
    };
    struct Waiter {
        DownloadFile file;
        std::shared_ptr<Transfer> transfer;
    };

    const DownloadFile& FileOf(const Slot& slot) const { return _files[slot.index]; }
    double Share(const DownloadFile& file) const {
        return _list._totalSize > 0 ? static_cast<double>(file.size) / _list._totalSize : 0.0;
    }

    std::string UrlFor(const DownloadFile& file, int attempt) const {
        if (_kind == FileTransfer::Whole) return attempt < kMaxRetries ? file.url : file.url2;
        if (attempt < kMaxRetries || file.bigFileUrl2.empty()) return file.bigFileUrl;
        return file.bigFileUrl2;
    }

    void Begin(Slot& slot) {
        const DownloadFile& file = FileOf(slot);
        const std::string url = UrlFor(file, slot.tries);
        const bool range = _kind == FileTransfer::Range;
        const int startpos = range ? file.startpos : 0;
        const int endpos = range ? file.endpos : 0;
        {
            std::lock_guard<std::mutex> guard(dicLock);
            slot.transfer->downloader = slot.downloader.get();
        }
        if (file.uncompress) {
            slot.downloader->DownloadData(url, file.savePath, &Downloader::DownloadDataCallBack, startpos, endpos);
        } else {
            slot.downloader->DownloadFile(url, file.savePath, startpos, endpos);
        }
    }

    // The next file that needs a transfer of this list, with its URL entered as in transfer;
    // reports current files and sets aside files whose URL another transfer is fetching.
    std::optional<std::pair<size_t, std::shared_ptr<Transfer>>> TakeNext() {
        while (_next < _files.size()) {
            const size_t index = _next++;
            const DownloadFile& file = _files[index];
            if (IsCurrent(file)) {
                _list.Report(file, true);
                continue;
            }
            std::lock_guard<std::mutex> guard(dicLock);
            auto found = downloadingfiles.find(file.url);
            if (found != downloadingfiles.end()) {
                _waiting.push_back({file, found->second});
                continue;
            }
            auto transfer = std::make_shared<Transfer>();
            transfer->savePath = file.savePath;
            downloadingfiles.emplace(file.url, transfer);
            return std::make_pair(index, std::move(transfer));
        }
        return std::nullopt;
    }

    std::unique_ptr<WebDownloaderBase> MakeDownloader() const {
        if (_kind == FileTransfer::Range) return std::make_unique<SmallDownloader>();
        return std::make_unique<WebDownloader>();
    }

    static void Settle(const std::string& url, Transfer& transfer, Transfer::Outcome outcome) {
        std::lock_guard<std::mutex> guard(dicLock);
        transfer.outcome = outcome;
        transfer.downloader = nullptr;
        auto found = downloadingfiles.find(url);
        if (found != downloadingfiles.end() && found->second.get() == &transfer) downloadingfiles.erase(found);
    }

    // True when the slot's file is done with: reported or given up.
    bool Poll(Slot& slot, double& child) {
        WebDownloaderBase& d = *slot.downloader;
        const DownloadFile& file = FileOf(slot);
        if (slot.retryWaiting) return false;
        if (!d.finish()) {
            if (slot.connected && d.received()) slot.connected = false;
            child += Share(file) * d.process();
            return false;
        }
        bool failed = false;
        if (auto error = d.error()) {
            Debugger::LogError("Error:" + *error);
            failed = true;
        } else if (file.crc != 0 && StoredCrc(d, file.savePath) != file.crc) {
            Debugger::LogError("the downloaded file's crc not match!");
            std::error_code ec;
            std::filesystem::remove(file.savePath, ec);
            failed = true;
        }
        if (failed && slot.tries < kMaxRetries) {
            ++slot.tries;
            Debugger::LogWarning(_list.Prefix() + "retry download file : " + UrlFor(file, slot.tries));
            slot.retryWaiting = true;
            slot.connected = false;
            StartWaitingRetries();
            return false;
        }
        if (failed) {
            Debugger::LogError(_list.Prefix() + "download file : " + file.url + " fail!");
            RemoveCompanions(file.savePath);
            Settle(file.url, *slot.transfer, Transfer::Outcome::Failed);
        } else {
            // Settled first: a list waiting for the URL may report it as soon as it is stored.
            Settle(file.url, *slot.transfer, Transfer::Outcome::Done);
            _list.Report(file, true);
        }
        return true;
    }

    size_t ConnectionLimit() const { return static_cast<size_t>(std::max(1, Downloader::maxDownloadCnt.load())); }
    size_t Connected() const {
        return static_cast<size_t>(
            std::count_if(_slots.begin(), _slots.end(), [](const Slot& slot) { return slot.connected; }));
    }

    // Failed transfers first, on the connections that are free.
    void StartWaitingRetries() {
        for (Slot& slot : _slots) {
            if (Connected() >= ConnectionLimit()) return;
            if (!slot.retryWaiting) continue;
            slot.retryWaiting = false;
            slot.connected = true;
            Begin(slot);
        }
    }

    // New files on the connections still free, while the slots storing files are not too many.
    void Fill() {
        StartWaitingRetries();
        const size_t most = ConnectionLimit() * (1 + kStoringPerConnection);
        while (Connected() < ConnectionLimit() && _slots.size() < most) {
            auto next = TakeNext();
            if (!next) break;
            _slots.push_back({MakeDownloader(), next->first, 0, std::move(next->second)});
            Begin(_slots.back());
        }
    }

    void RunSlots() {
        Fill();
        while (!_slots.empty() && !_list.Stopping()) {
            if (_list.Paused()) {
                Pause();
                continue;
            }
            // Taken before the slots are looked at: a transfer that ends after the look wakes the wait.
            const uint64_t finishesSeen = TransferState::FinishCount();
            double child = 0;
            const size_t atStart = _slots.size();
            for (size_t i = 0; i < _slots.size();) {
                if (!Poll(_slots[i], child)) {
                    ++i;
                    continue;
                }
                _slots[i].downloader->Close(false);
                _slots.erase(_slots.begin() + static_cast<std::ptrdiff_t>(i));
            }
            Fill();
            if (_slots.size() < atStart) {
                Debugger::Log(_list.Prefix() + "downloaders.Count : " + std::to_string(_slots.size()));
            }
            _list.SetChildProgress(child);
            // Woken as soon as a transfer ends or has its body; the millisecond bound keeps progress,
            // pause and stop looked at as often as before.
            TransferState::WaitForFinishAfter(finishesSeen, std::chrono::milliseconds(1));
        }
    }

    // Files whose URL a disposed list left unfinished; this list fetches them itself.
    std::vector<DownloadFile> RunWaiting() {
        std::vector<DownloadFile> again;
        while (!_waiting.empty() && !_list.Stopping()) {
            if (_list.Paused()) {
                Pause();
                continue;
            }
            double child = 0;
            for (size_t i = 0; i < _waiting.size();) {
                Waiter& w = _waiting[i];
                Transfer::Outcome outcome;
                float fraction = 0;
                std::string ownerPath;
                {
                    std::lock_guard<std::mutex> guard(dicLock);
                    outcome = w.transfer->outcome;
                    if (w.transfer->downloader != nullptr) fraction = w.transfer->downloader->process();
                    ownerPath = w.transfer->savePath;
                }
                if (outcome == Transfer::Outcome::Running) {
                    child += Share(w.file) * fraction;
                    ++i;
                    continue;
                }
                if (outcome == Transfer::Outcome::Done) {
                    // The same URL stored elsewhere by its owner: this file is a copy of it.
                    if (ownerPath != w.file.savePath) FileHelper::CopyFile(ownerPath, w.file.savePath);
                    _list.Report(w.file, true);
                } else if (outcome == Transfer::Outcome::Failed) {
                    Debugger::LogError(_list.Prefix() + "download file : " + w.file.url + " fail!");
                } else {
                    again.push_back(w.file);
                }
                _waiting.erase(_waiting.begin() + static_cast<std::ptrdiff_t>(i));
            }
            _list.SetChildProgress(child);
            Pause();
        }
        return again;
    }

    // A stopped list: its transfers end, and lists waiting for them take them over.
    void AbandonSlots() {
        for (Slot& slot : _slots) {
            Settle(FileOf(slot).url, *slot.transfer, Transfer::Outcome::Abandoned);
            slot.downloader->Close(false);
        }
        _slots.clear();  // the downloaders' destructors stop and join their transfers
        _waiting.clear();
    }

    DownloadList& _list;
    const FileTransfer _kind;
    std::vector<DownloadFile> _files;
    size_t _next = 0;
    std::vector<Slot> _slots;
    std::vector<Waiter> _waiting;
};

}  // namespace

void RunFilePass(DownloadList& list, FileTransfer kind, std::vector<DownloadFile> files) {
    FilePass(list, kind).Run(std::move(files));
}

void RunDownloadWorker(DownloadList& list, DownloadList::Worker worker) {
    using Worker = DownloadList::Worker;
    if (worker == Worker::Chunks) {
        RunChunkPass(list);
    } else if (worker == Worker::Ranges) {
        std::vector<DownloadFile> ranges;
        std::vector<DownloadFile> rest;
        for (DownloadFile& file : list._files) (file.bigfile ? ranges : rest).push_back(std::move(file));
        list._files.clear();
        RunFilePass(list, FileTransfer::Range, std::move(ranges));
        RunFilePass(list, FileTransfer::Whole, std::move(rest));
    } else {
        RunFilePass(list, FileTransfer::Whole, std::move(list._files));
        list._files.clear();
    }
    if (list.Stopping()) return;
    Debugger::Log(list.Prefix() + " complete!");
    list.downloadfinish.store(true);
}

}  // namespace Base
