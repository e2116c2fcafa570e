/*
 * Puts whole files in place by writing a temporary file and renaming it over the target. A
 * TempFile owns the new file from its creation to the rename: an early return in between leaves
 * the removal to its destructor, and Keep ends that duty. RenameIntoPlace does the last step for a
 * file that already exists. The folder is synced or noted only after the rename, because the new
 * name is what has to be recorded there.
 */
#include "platform/sys/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sys/DeferredSync.h"

namespace sys {

namespace {

Error SystemError(const std::string& step, const std::string& path, int error) {
    return Fail("cannot " + step + " " + path + ": " + std::strerror(error));
}

// "dir/name" -> {"dir", "name"}; a bare name lives in ".".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    // A slash at the start is the root itself: "/a" gives {"/", "a"}, where substr(0, 0) would
    // give an empty folder. "a/b/" gives {"a/b", ""}, and ReplaceFileAtomically refuses the empty
    // name.
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Best effort: the target already has its new content, and a call that failed must mean the
// target is as it was, so a folder that cannot be synced is no reason to report a failure.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new file beside the target; removed when the replacement does not complete.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& name) {
        // One counter for all threads of the process: the atomic increment hands each attempt a
        // number of its own, from 1 up.
        static std::atomic<unsigned long> counter{0};
        const std::string prefix = (folder == "/" ? std::string() : folder) + "/." + name + ".tmp-" +
                                   std::to_string(::getpid()) + "-";
        for (;;) {
            path_ = prefix + std::to_string(++counter);
            // O_EXCL makes the open fail with EEXIST instead of reusing a file that is already
            // there, which the loop relies on.
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ >= 0 || errno != EEXIST) break;  // a name left by an earlier process: take the next
        }
        if (fd_ < 0) error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        // error_ is 0 only when the constructor created the file, so a failed open unlinks
        // nothing.
        if (!kept_ && error_ == 0) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int openError() const { return error_; }
    const std::string& path() const { return path_; }
    // Closes now, for the close's own result.
    Result<> Close() {
        // The descriptor is given up before the close, so the destructor cannot close the same
        // number again after another thread has been given it.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return SystemError("write", path_, errno);
        return {};
    }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
};

}  // namespace

Result<> WriteFully(int fd, const void* data, size_t size, const std::string& what) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked: when 4 of 10 are taken, the next call starts at
        // byte 4 for the other 6.
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError("write", what, errno);
        // A write of 0 bytes sets no errno and could repeat forever, so it ends the loop as an I/O
        // error.
        if (n == 0) return SystemError("write", what, EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<> ReplaceFileAtomically(const std::string& path, const FileWriter& writer, Durability durability) {
    if (path.empty()) return Fail("cannot replace a file without a name");
    const auto [folder, name] = SplitPath(path);
    if (name.empty()) return Fail("cannot replace " + path + ": it names a folder");
    TempFile temp(folder, name);
    if (temp.fd() < 0) return SystemError("create a file beside", path, temp.openError());

    if (Result<> written = writer(temp.fd()); !written) return written;
    // Must come before the rename, or a power cut could leave the target's name on content that
    // never reached the disk. It also needs the descriptor that Close gives up.
    if (durability == Durability::Synced && ::fsync(temp.fd()) != 0) return SystemError("sync", temp.path(), errno);
    // A close can still report a failed write, so its result is checked while the target is
    // untouched.
    if (Result<> closed = temp.Close(); !closed) return closed;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return SystemError("rename the new file to", path, errno);
    temp.Keep();
    if (durability == Durability::Synced) SyncFolder(folder);
    if (durability == Durability::Deferred) NoteDeferredFile(folder);
    return {};
}

Result<> ReplaceFileAtomically(const std::string& path, std::string_view bytes, Durability durability) {
    // The lambda borrows bytes and path, which is enough because the writer runs before this call
    // returns. Its errors name the target, not the temporary file.
    return ReplaceFileAtomically(
        path, [&](int fd) { return WriteFully(fd, bytes.data(), bytes.size(), path); }, durability);
}

Result<> RenameIntoPlace(const std::string& source, const std::string& target, Durability durability) {
    if (durability == Durability::Synced) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return SystemError("open", source, errno);
        const bool synced = ::fsync(fd) == 0;
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        if (!synced) return SystemError("sync", source, error);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        return SystemError("move " + source + " to", target, errno);
    }
    if (durability == Durability::Synced) SyncFolder(SplitPath(target).first);
    if (durability == Durability::Deferred) NoteDeferredFile(SplitPath(target).first);
    return {};
}

}  // namespace sys
