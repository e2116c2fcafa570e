/*
 * Creates files in numbered work folders while one thread renames them into the target folder.
 * Write completes a file, then queues its work folder's number and its name under the lock; Move
 * takes the whole queue at once and renames without holding the lock. Both address files through
 * folder descriptors that stay open until Stop has joined the mover. All calls to Write must
 * therefore have returned before Finish or the destructor runs.
 */
#include "app/pack/ManyFilesWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/pack/PackError.h"

namespace fs = std::filesystem;

namespace {

int OpenFolder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw PackError(path.string() + ": cannot be opened: " + std::strerror(errno));
    return fd;
}

}  // namespace

ManyFilesWriter::ManyFilesWriter(const fs::path& folder, const fs::path& work, unsigned spread)
    : folder_(folder), work_(work), spread_(std::max(spread, 1u)) {
    try {
        folderFd_ = OpenFolder(folder);
        std::error_code ec;
        if (!fs::create_directory(work, ec)) {
            throw PackError(work.string() + ": cannot be created: " + (ec ? ec.message() : "it exists"));
        }
        for (unsigned w = 0; w < spread_; ++w) {
            const fs::path own = work / std::to_string(w);
            if (!fs::create_directory(own, ec)) throw PackError(own.string() + ": cannot be created: " + ec.message());
            workFds_.push_back(OpenFolder(own));
        }
        // Started last, because the mover reads folderFd_ and workFds_ without the lock and they
        // must not change while it runs.
        mover_ = std::thread([this] { Move(); });
    } catch (...) {
        // The destructor does not run when the constructor throws, so the descriptors opened so
        // far are closed here.
        Stop();
        throw;
    }
}

ManyFilesWriter::~ManyFilesWriter() { Stop(); }

void ManyFilesWriter::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that the mover cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    ready_.notify_one();
    // The join comes before the closes because the mover still renames through these descriptors.
    // A second Stop, as when the destructor follows Finish, finds nothing to join or close.
    if (mover_.joinable()) mover_.join();
    for (const int fd : workFds_) ::close(fd);
    workFds_.clear();
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
}

fs::path ManyFilesWriter::WorkPath(size_t slot, const std::string& name) const {
    // Uses the same modulo as Write, so both agree on the folder: slot 11 with a spread of 8 lies
    // in "3".
    return work_ / std::to_string(slot % spread_) / name;
}

std::ifstream ManyFilesWriter::Open(const fs::path& work, const fs::path& placed) {
    // The mover renames after the file is whole, so a failed open of the work path means the
    // file is in its place.
    std::ifstream in(work, std::ios::binary);
    if (!in.is_open()) in.open(placed, std::ios::binary);
    return in;
}

void ManyFilesWriter::Write(size_t slot, const std::string& name, std::span<const uint8_t> bytes) {
    const auto writer = static_cast<unsigned>(slot % spread_);
    const auto failed = [&](const char* what) {
        const int error = errno;
        return PackError((folder_ / name).string() + ": cannot be " + what + ": " + std::strerror(error));
    };
    const int fd = ::openat(workFds_[writer], name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw failed("created");
    // One write may take fewer bytes than asked, so each round goes on from `done`. An empty span
    // skips the loop and leaves an empty file.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Built before the close, which could overwrite errno.
            const PackError error = failed("written");
            ::close(fd);
            throw error;
        }
        done += static_cast<size_t>(n);
    }
    // Some write errors surface only at close. The file is queued after that, so an incomplete one
    // is not moved into the folder.
    if (::close(fd) != 0) throw failed("written");
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.emplace_back(writer, name);
    }
    ready_.notify_one();
}

void ManyFilesWriter::Move() {
    std::vector<std::pair<unsigned, std::string>> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            ready_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;  // stopping, and nothing left
            // The swap keeps the lock short, so writers can queue more files while this batch is
            // renamed.
            batch.swap(pending_);
        }
        for (const auto& [writer, name] : batch) {
            if (::renameat(workFds_[writer], name.c_str(), folderFd_, name.c_str()) == 0) continue;
            const int error = errno;
            std::lock_guard<std::mutex> guard(lock_);
            if (failure_.empty()) failure_ = (folder_ / name).string() + ": cannot be moved into place: " + std::strerror(error);
        }
        batch.clear();
    }
}

void ManyFilesWriter::Finish() {
    Stop();  // the mover moves what is pending before it ends
    if (!failure_.empty()) throw PackError(failure_);
    std::error_code ec;
    fs::remove_all(work_, ec);
    if (ec) throw PackError(work_.string() + ": cannot be removed: " + ec.message());
}
