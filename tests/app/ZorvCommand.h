#pragma once
// Running the real `zorv` binary of this build from the app's tests: in the foreground through the
// shell, or as a child that a test signals and waits for with a deadline.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/WaitUntil.h"

extern char** environ;

namespace zorvcommand {

namespace fs = std::filesystem;

// build/tests/<this test> -> build/
inline fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

inline fs::path ZorvBinary() { return BuildDir() / "bin" / "zorv"; }

inline std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// `zorv ARGS` with its output (stdout and stderr) in `output`; the exit status, -1 when a signal ended it.
inline int RunZorv(const std::string& args, const fs::path& output, const std::string& environment = "") {
    const std::string command = environment + " " + Quoted(ZorvBinary()) + " " + args + " >" + Quoted(output) + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `zorv ARGS...` as a child process, its output (stdout and stderr) in a file. Killed if still
// running when the object goes.
class ZorvChild {
public:
    ZorvChild(std::vector<std::string> args, const fs::path& output, const std::vector<std::string>& extraEnv = {}) {
        args.insert(args.begin(), "zorv");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const std::string binary = ZorvBinary().string();
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ZorvChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ZorvChild(const ZorvChild&) = delete;
    ZorvChild& operator=(const ZorvChild&) = delete;

    bool started() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }
    // The wait status once the child ended within the deadline; nothing otherwise.
    std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
        int status = 0;
        const bool ended = testsupport::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
        if (!ended) return std::nullopt;
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace zorvcommand
