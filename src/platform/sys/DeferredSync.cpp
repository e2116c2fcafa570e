#include "platform/sys/DeferredSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace sys {

namespace {

// One open folder per file system with deferred files: syncfs needs a descriptor on it, and a
// folder held open cannot vanish under the sync the way a path can.
struct Noted {
    std::mutex lock;                        // guards `folders`
    std::mutex syncing;                     // held through a whole SyncDeferredFiles
    std::map<dev_t, std::pair<int, std::string>> folders;
};

// Never destroyed: a transfer thread may still store a file while static destructors run.
Noted& Shared() {
    static Noted* noted = new Noted;
    return *noted;
}

}  // namespace

void NoteDeferredFile(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // the folder is gone, and what it held with it
    Noted& noted = Shared();
    std::lock_guard<std::mutex> guard(noted.lock);
    if (noted.folders.count(st.st_dev) != 0) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    noted.folders.emplace(st.st_dev, std::make_pair(fd, path));
}

Result<> SyncDeferredFiles() {
    Noted& noted = Shared();
    std::lock_guard<std::mutex> serial(noted.syncing);
    std::map<dev_t, std::pair<int, std::string>> taken;
    {
        std::lock_guard<std::mutex> guard(noted.lock);
        taken.swap(noted.folders);
    }
    // Noting happens after the rename, so every file noted before this point is in `taken`, and a
    // syncfs that starts now covers its data and its name.
    Result<> outcome;
    for (auto it = taken.begin(); it != taken.end();) {
        const auto& [fd, path] = it->second;
        if (::syncfs(fd) == 0) {
            ::close(fd);
            it = taken.erase(it);
            continue;
        }
        const int error = errno;
        if (outcome) outcome = Fail("cannot sync the files stored below " + path + ": " + std::strerror(error));
        ++it;
    }
    if (!taken.empty()) {
        std::lock_guard<std::mutex> guard(noted.lock);
        for (auto& [device, folder] : taken) {
            // A folder of the same file system noted meanwhile is as good as ours.
            if (!noted.folders.emplace(device, folder).second) ::close(folder.first);
        }
    }
    return outcome;
}

size_t DeferredFileSystemCount() {
    Noted& noted = Shared();
    std::lock_guard<std::mutex> guard(noted.lock);
    return noted.folders.size();
}

}  // namespace sys
