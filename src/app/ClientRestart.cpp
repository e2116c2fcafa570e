#include "app/ClientRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSelf = "/proc/self/exe";

int RestartsSoFar() {
    const char* text = std::getenv(ClientRestart::kCountVariable);
    int count = 0;
    if (!text) return 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), count);
    return ec == std::errc() && *end == '\0' && count > 0 ? count : 0;
}

// This process's environment with the restart count replaced. Built, not set: other threads may
// still be running and reading the environment.
std::vector<std::string> EnvironmentWith(int count) {
    const std::string prefix = std::string(ClientRestart::kCountVariable) + "=";
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        if (std::string_view(*e).starts_with(prefix)) continue;
        entries.emplace_back(*e);
    }
    entries.push_back(prefix + std::to_string(count));
    return entries;
}

// Marks every descriptor above standard error close-on-exec. They are left open until the exec
// itself, so that a failed exec leaves this process as it was.
void CloseOnExec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

std::string ClientRestart::Exec(char** argv, double runSeconds) {
    const int count = runSeconds < kQuickRunSeconds ? RestartsSoFar() + 1 : 1;
    if (count > kMaxQuickRestarts) {
        return "the client was restarted " + std::to_string(count - 1) +
               " times in a row after runs of under a minute; not restarting again";
    }
    std::vector<std::string> environment = EnvironmentWith(count);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::fflush(nullptr);
    CloseOnExec();
    ::execve(kSelf, argv, envp.data());
    return std::string("cannot start ") + kSelf + " again: " + std::strerror(errno);
}
