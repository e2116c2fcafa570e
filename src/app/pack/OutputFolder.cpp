/*
 * Builds the new output in a sibling folder named after this process and then swaps it with the
 * old one. The constructor refuses an unsuitable folder without changing it, Stage clears
 * leftovers and makes the staging folder, and Publish, which needs Stage before it, exchanges the
 * names. staging_ carries the state between them: while it is set, the destructor deletes the
 * folder it names.
 */
#include "app/pack/OutputFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "app/pack/PackError.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingMark = ".pack-";

// The process id in a staging folder's name "<prefix><digits>"; nullopt for any other name.
std::optional<pid_t> StagingPid(const std::string& name, const std::string& prefix) {
    // Nine digits at most keep the number below 1,000,000,000, which fits a 32-bit pid_t. With the
    // prefix ".pack-", the name ".pack-4711" gives 4711, while ".pack-" and ".pack-12a" give
    // nullopt.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() - prefix.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists but
// may not be signalled. Zero is excluded because kill would take it as the caller's own process
// group.
bool IsRunning(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Removes the folders in `folder` named "<prefix><pid>" whose process is gone.
void RemoveStale(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = StagingPid(it->path().filename().string(), prefix);
        if (pid && *pid != ::getpid() && !IsRunning(*pid)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace

OutputFolder::OutputFolder(fs::path dir) : dir_(std::move(dir)) {
    // A path ending in a slash has an empty filename, and the staging folder's name is built from
    // that filename.
    if (dir_.filename().empty() || dir_ == dir_.root_path()) {
        throw PackError(dir_.string() + ": a pack replaces its output folder as a whole; give it a folder of its own");
    }
    std::error_code ec;
    const fs::file_status status = fs::status(dir_, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) throw PackError(dir_.string() + ": is not a folder");
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == kPackageFile || name == kServerFolder) continue;
        if (const auto pid = StagingPid(name, kStagingMark)) {
            // Only a live process blocks the pack. The folder of a dead one is passed over here
            // and removed later by RemoveStaleStaging.
            if (IsRunning(*pid)) {
                throw PackError(dir_.string() + ": another pack (process " + std::to_string(*pid) + ") is writing into it");
            }
            continue;
        }
        throw PackError(dir_.string() + ": holds \"" + name +
                        "\", which is no pack output; a pack replaces its output folder as a whole, so give it an "
                        "empty folder or an earlier pack's output");
    }
    // A listing error also ends the loop, so without this test a half-read folder would pass as
    // acceptable.
    if (ec) throw PackError(dir_.string() + ": cannot be listed: " + ec.message());
}

OutputFolder::~OutputFolder() {
    if (staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

void OutputFolder::RemoveStaleStaging() const {
    // For "/data/out" the prefix is ".out.pack-", so staging folders of other outputs in the same
    // parent are left alone.
    RemoveStale(dir_.parent_path(), "." + dir_.filename().string() + kStagingMark);
    std::error_code ec;
    if (fs::is_directory(dir_, ec)) RemoveStale(dir_, kStagingMark);
}

const fs::path& OutputFolder::Stage() {
    RemoveStaleStaging();
    staging_ = dir_.parent_path() / ("." + dir_.filename().string() + kStagingMark + std::to_string(::getpid()));
    std::error_code ec;
    // RemoveStale skips this process's own id, so a folder left by an earlier process with the
    // same number is removed here.
    fs::remove_all(staging_, ec);
    fs::create_directories(staging_, ec);
    if (ec) {
        const std::string why = ec.message();
        staging_.clear();
        throw PackError(dir_.string() + ": the new output is staged beside it, in " + dir_.parent_path().string() +
                        ", which cannot be written: " + why);
    }
    return staging_;
}

void OutputFolder::Publish() {
    std::error_code ec;
    const fs::file_status old = fs::status(dir_, ec);
    // Done before the swap, so DIR has its old permissions from the moment the new folder takes
    // its name.
    if (fs::is_directory(old)) fs::permissions(staging_, old.permissions(), ec);
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) != 0) {
        const int exchangeError = errno;
        // No DIR yet: the staging folder simply becomes it.
        if (exchangeError != ENOENT || ::rename(staging_.c_str(), dir_.c_str()) != 0) {
            // Reports the call that decided the outcome: the plain rename if the exchange found no
            // DIR, otherwise the exchange itself.
            const int error = exchangeError == ENOENT ? errno : exchangeError;
            throw PackError(dir_.string() + ": cannot be replaced in one step: " + std::strerror(error) +
                            (error == EINVAL ? " (its file system cannot swap folders)" : ""));
        }
        staging_.clear();
        return;
    }
    // The staging name now holds the previous outputs.
    fs::remove_all(staging_, ec);
    // An error in removing the previous outputs is not reported, as the new ones are already in
    // place.
    staging_.clear();
}
