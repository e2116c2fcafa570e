// The combined-file chunk worker of a patch list.
//
// The list comes sorted by combined-file URL and start position. One pass over it groups
// neighbouring range-capable files into chunks (BigDownloader), each one range request of at most
// the chunk limit, skipping at most maxBreakSize bytes of other files. Chunks transfer at most
// maxDownloadCnt at a time over all lists (curThreadNum). Whatever the chunks do not complete goes
// to a whole-file pass.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "log/Debugger.h"
#include "update/download/BigDownloader.h"
#include "update/download/DownloadList.h"

namespace Base {

namespace {

std::atomic<int> curThreadNum{0};

bool AcquireChunkThread() {
    int n = curThreadNum.load();
    while (n < std::max(1, Downloader::maxDownloadCnt.load())) {
        if (curThreadNum.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
}

void ReleaseChunkThread() { curThreadNum.fetch_sub(1); }

bool Chunkable(const DownloadFile& file) {
    // A range that is empty or runs backwards is bad list data: the whole-file pass fetches it.
    return file.bigfile && file.endpos != 0 && file.startpos >= 0 && file.endpos > file.startpos &&
           !file.bigFileUrl.empty();
}

class ChunkPass {
public:
    explicit ChunkPass(DownloadList& list) : _list(list), _done(list._files.size(), false) {}

    ~ChunkPass() {
        for (Chunk& chunk : _chunks) Remove(chunk);
    }

    void Run() {
        Build();
        Drive();
        if (_list.Stopping()) return;
        std::vector<DownloadFile> remaining;
        for (size_t i = 0; i < _list._files.size(); ++i) {
            if (!_done[i]) remaining.push_back(std::move(_list._files[i]));
        }
        const size_t downloaded = _list._files.size() - remaining.size();
        _list._files.clear();
        if (remaining.empty()) return;
        Debugger::Log("big download complete! Number of downloaded files: " + std::to_string(downloaded) +
                      ", Number of remaining files: " + std::to_string(remaining.size()));
        RunFilePass(_list, FileTransfer::Whole, std::move(remaining));
    }

private:
    struct Chunk {
        std::unique_ptr<BigDownloader> downloader;
        bool holdsThread = false;
    };

    void Build() {
        const int64_t maxCnt = std::max(1, Downloader::maxDownloadCnt.load());
        const int64_t limit = std::min<int64_t>(Downloader::singleThreadDownloadSize.load(),
                                                int64_t{_list._totalSize} * 1024 / maxCnt);
        const int64_t maxBreak = Downloader::maxBreakSize.load();
        int64_t running = 0;
        for (size_t i = 0; i < _list._files.size(); ++i) {
            const DownloadFile& file = _list._files[i];
            if (IsCurrent(file)) {
                _list.Report(file, true);
                _done[i] = true;
                continue;
            }
            if (!Chunkable(file)) continue;
            for (;;) {
                if (running == 0) _chunks.push_back({NewChunk(static_cast<int>(_chunks.size())), false});
                running += int64_t{file.endpos} - file.startpos;
                BigDownloader& chunk = *_chunks.back().downloader;
                if (chunk.Accepts(file, running, limit, maxBreak)) {
                    chunk.Add(file, static_cast<int>(i));
                    break;
                }
                running = 0;  // the file opens the next chunk
            }
        }
    }

    std::unique_ptr<BigDownloader> NewChunk(int index) {
        return std::make_unique<BigDownloader>(index, [this](int fileIndex) {
            std::lock_guard<std::mutex> guard(_bigdownloadLock);
            _completed.push_back(fileIndex);
        });
    }

    void Remove(Chunk& chunk) {
        chunk.downloader->Close(false);
        if (chunk.holdsThread) ReleaseChunkThread();
        chunk.holdsThread = false;
    }

    // Reports the files the chunks completed since the last call, on this list's worker thread.
    void ReportCompleted() {
        std::vector<int> completed;
        {
            std::lock_guard<std::mutex> guard(_bigdownloadLock);
            completed.swap(_completed);
        }
        for (int index : completed) {
            _done[static_cast<size_t>(index)] = true;
            _list.Report(_list._files[static_cast<size_t>(index)], false);  // its bytes are counted already
        }
    }

    // True when the chunk is done with.
    bool Poll(Chunk& chunk) {
        BigDownloader& d = *chunk.downloader;
        if (!d.start()) {
            if (!AcquireChunkThread()) return false;
            chunk.holdsThread = true;
            d.Start();
            return !d.start();
        }
        _list.AddDownloadedKiB(d.TakeDownloadedKiB());
        if (!d.finish()) return false;
        _list.AddDownloadedKiB(d.TakeDownloadedKiB());
        if (auto error = d.error()) {
            if (d.retries() < Downloader::retriesNum.load()) {
                Remove(chunk);  // started again from its first unfinished file on a later pass
                d.AddRetry();
                return false;
            }
            Debugger::LogError("bigfile download fail, Error: " + *error);
        }
        return true;
    }

    void Drive() {
        while (!_chunks.empty() && !_list.Stopping()) {
            if (_list.Paused()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (size_t i = 0; i < _chunks.size();) {
                if (Poll(_chunks[i])) {
                    Remove(_chunks[i]);
                    _chunks.erase(_chunks.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            ReportCompleted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ReportCompleted();
    }

    DownloadList& _list;
    std::vector<bool> _done;
    std::vector<Chunk> _chunks;
    std::mutex _bigdownloadLock;  // guards _completed, filled on the chunks' transfer threads
    std::vector<int> _completed;
};

}  // namespace

void RunChunkPass(DownloadList& list) { ChunkPass(list).Run(); }

}  // namespace Base
