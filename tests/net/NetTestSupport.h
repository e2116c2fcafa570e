#pragma once
// Shared pieces of the net tests: a capture of logged messages and bounded waiting.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/Debugger.h"
#include "platform/engine/core/Console.h"

namespace nettest {

// Records every logged message (any thread) while it lives.
class LogCapture {
public:
    LogCapture() {
        engine::Console::SetEcho(false);
        Debugger::SetLogCallback([this](const std::string& message, const std::string&, int) {
            std::lock_guard<std::mutex> guard(_lock);
            _messages.push_back(message);
        });
    }
    ~LogCapture() { Debugger::SetLogCallback(nullptr); }
    int Count(const std::string& text) const {
        std::lock_guard<std::mutex> guard(_lock);
        int n = 0;
        for (const auto& m : _messages) n += m.find(text) != std::string::npos;
        return n;
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    void Clear() {
        std::lock_guard<std::mutex> guard(_lock);
        _messages.clear();
    }

private:
    mutable std::mutex _lock;
    std::vector<std::string> _messages;
};

// Calls step and tests done every millisecond for at most timeout; true when done.
inline bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (step) step();
    return done();
}

}  // namespace nettest
