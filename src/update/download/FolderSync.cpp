#include "update/download/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace Base {

namespace {

// Syncs of one folder are numbered as they start; `done` is the number of the last one finished.
struct FolderState {
    uint64_t started = 0;
    uint64_t done = 0;
    bool running = false;
};

struct Folders {
    std::mutex lock;
    std::condition_variable finished;
    std::map<std::string, FolderState> byPath;
};

// Never destroyed: a transfer thread may still finish while the process runs its static destructors.
Folders& Shared() {
    static Folders* folders = new Folders;
    return *folders;
}

void SyncNow(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void SyncFolderAfterRename(const std::string& folder) {
    Folders& folders = Shared();
    std::unique_lock<std::mutex> lock(folders.lock);
    FolderState& state = folders.byPath[folder];
    // A sync running now may have begun before the rename; the next one to start cannot have.
    const uint64_t needed = state.started + 1;
    while (state.done < needed) {
        if (state.running) {
            folders.finished.wait(lock);
            continue;
        }
        state.running = true;
        const uint64_t number = ++state.started;
        lock.unlock();
        SyncNow(folder);
        lock.lock();
        state.done = number;
        state.running = false;
        folders.finished.notify_all();
    }
}

}  // namespace Base
