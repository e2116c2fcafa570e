#pragma once
// An nginx of the test's own: a child process in the foreground (daemon off, no master), with its
// configuration, prefix, logs and temporary folders below a folder the test gives, serving a
// root folder on a free port of 127.0.0.1. Killed and waited for when it goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"
#include "support/TempDir.h"

extern char** environ;

namespace testsupport {

class NginxProcess {
public:
    // The nginx binary on PATH or in the usual sbin folders; empty when there is none.
    static std::string Find() {
        std::vector<std::filesystem::path> places;
        if (const char* path = std::getenv("PATH")) {
            std::stringstream parts(path);
            for (std::string dir; std::getline(parts, dir, ':');) places.push_back(std::filesystem::path(dir) / "nginx");
        }
        places.push_back("/usr/sbin/nginx");
        places.push_back("/usr/local/sbin/nginx");
        for (const auto& p : places) {
            if (access(p.c_str(), X_OK) == 0) return p.string();
        }
        return {};
    }

    ~NginxProcess() { Stop(); }

    // Serves root on 127.0.0.1 from a folder of its own below work. False with the reason.
    bool Start(const std::string& binary, const std::filesystem::path& root, const std::filesystem::path& work,
               std::string& error) {
        _work = work;
        for (int attempt = 0; attempt < 3; ++attempt) {  // a free port can be taken before nginx binds it
            _port = FreeLoopbackPort();
            WriteConfig(root);
            const std::string prefix = work.string() + "/";
            const std::string conf = (work / "nginx.conf").string();
            const std::string errorLog = (work / "error.log").string();
            std::vector<std::string> args = {binary, "-p", prefix, "-c", conf, "-e", errorLog};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (posix_spawn(&_pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
                error = "cannot start " + binary;
                return false;
            }
            if (WaitUntilServing()) return true;
            Stop();
        }
        error = "nginx did not serve: " + ReadFile(_work / "error.log");
        return false;
    }

    void Stop() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        _pid = -1;
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }

    // One line per request so far: "METHOD URI STATUS RANGE" ("-" for no Range header).
    std::vector<std::string> AccessLog() const {
        std::ifstream in(_work / "access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void WriteConfig(const std::filesystem::path& root) const {
        std::filesystem::create_directories(_work / "temp");
        const std::string w = _work.string();
        std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "pid " + w + "/nginx.pid;\nerror_log " + w + "/error.log warn;\n";
        conf += "events { worker_connections 256; }\nhttp {\n";
        conf += "  log_format requests '$request_method $request_uri $status $http_range';\n";
        conf += "  access_log " + w + "/access.log requests;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            conf += std::string("  ") + kind + "_temp_path " + w + "/temp/" + kind + ";\n";
        }
        conf += "  default_type application/octet-stream;\n";
        conf += "  server {\n    listen 127.0.0.1:" + std::to_string(_port) + ";\n";
        conf += "    root " + root.string() + ";\n  }\n}\n";
        WriteFile(_work / "nginx.conf", conf);
    }

    // Until a connection to the port succeeds, or the process has ended.
    bool WaitUntilServing() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                return false;
            }
            const int fd = ConnectLoopback(_port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::filesystem::path _work;
    pid_t _pid = -1;
    int _port = 0;
};

}  // namespace testsupport
