#pragma once
// ServeProcess: `zorv serve` run as a child process of this binary, as a developer would run it
// beside the client. Its output (stdout and stderr) is read on a thread of its own: the address lines it prints once
// it listens ("tcp HOST:PORT", "udp HOST:PORT", "http HOST:PORT") and whatever it says until it
// ends. The child is stopped with SIGTERM (and killed if it does not end) when the object goes.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class ServeProcess {
public:
    ServeProcess() = default;
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // Starts `zorv serve ARGS...` and waits until it has printed an address for each of `wanted`
    // ("tcp", "http", ...). False with the reason when it could not start or did not listen in time.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& wanted,
               std::chrono::milliseconds timeout, std::string& error);
    // "HOST:PORT" the child printed for a kind, or empty.
    std::string Address(const std::string& kind) const;
    // SIGTERM, then waits for the child and its output; the exit status (-1 if killed or unknown).
    int Stop();
    // Every line the child printed so far.
    std::vector<std::string> Lines() const;

private:
    void ReadOutput(int fd);

    pid_t _pid = -1;
    std::thread _reader;
    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::vector<std::string> _lines;
    bool _ended = false;
};
