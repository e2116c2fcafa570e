/*
 * Spawns the running binary again as "zorv serve" with both output streams on one pipe, and has a
 * reader thread cut that pipe into lines. Start sleeps on the condition variable until the lines
 * hold every wanted address or the pipe has ended; Address and Lines look into the same list. The
 * list and the end flag are shared between the threads and touched only under _lock, while _pid
 * belongs to the thread that calls Start and Stop.
 */
#include "app/ServeProcess.h"

#include <fcntl.h>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Call it with _lock held when the lines are the shared ones. The first match wins: for kind
// "tcp", "tcp HOST:PORT" gives "HOST:PORT".
std::string AddressIn(const std::vector<std::string>& lines, const std::string& kind) {
    const std::string prefix = kind + " ";
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

}  // namespace

ServeProcess::~ServeProcess() { Stop(); }

bool ServeProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& wanted,
                         std::chrono::milliseconds timeout, std::string& error) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program; the copies dup2 makes
    // on stdout and stderr stay open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<std::string> argvText = {"zorv", "serve"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only after argvText has its last element, since growing it would move
    // the strings.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&_pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, the reader would never see the end of the output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        _pid = -1;
        error = std::string("cannot start zorv serve: ") + std::strerror(rc);
        return false;
    }
    _reader = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });

    std::unique_lock<std::mutex> guard(_lock);
    const bool listening = _changed.wait_for(guard, timeout, [&] {
        if (_ended) return true;
        for (const std::string& kind : wanted)
            if (AddressIn(_lines, kind).empty()) return false;
        return true;
    });
    for (const std::string& kind : wanted) {
        if (!AddressIn(_lines, kind).empty()) continue;
        error = _ended ? "zorv serve ended before it listened" : (listening ? "" : "zorv serve did not listen in time");
        if (error.empty()) error = "zorv serve printed no " + kind + " address";
        // Stop joins the reader, which needs _lock to finish, so holding it here would deadlock.
        guard.unlock();
        Stop();
        return false;
    }
    return true;
}

void ServeProcess::ReadOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> guard(_lock);
            _lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            _changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> guard(_lock);
    // Output that ends without a newline still counts as a line.
    if (!pending.empty()) _lines.push_back(pending);
    _ended = true;
    _changed.notify_all();
}

std::string ServeProcess::Address(const std::string& kind) const {
    std::lock_guard<std::mutex> guard(_lock);
    return AddressIn(_lines, kind);
}

int ServeProcess::Stop() {
    if (_pid <= 0) {
        if (_reader.joinable()) _reader.join();
        return -1;
    }
    kill(_pid, SIGTERM);
    int status = 0;
    // A server that ignores the request to stop is killed after a grace period.
    bool reaped = false;
    // 500 tries of 10 ms give the child about 5 s.
    for (int i = 0; i < 500 && !reaped; ++i) {
        const pid_t r = waitpid(_pid, &status, WNOHANG);
        if (r == _pid || r < 0) reaped = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
    }
    _pid = -1;
    if (_reader.joinable()) _reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ServeProcess::Lines() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
}
