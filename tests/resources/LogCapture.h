#pragma once
// Collects what the logging facade reports (type, text) while a test runs, with the console quiet.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/Debugger.h"
#include "platform/engine/core/Console.h"

namespace testsupport {

class LogCapture {
public:
    static constexpr int kError = 0;
    static constexpr int kException = 4;

    LogCapture() {
        engine::Console::SetEcho(false);
        Debugger::SetLogCallback([this](const std::string& message, const std::string&, int type) {
            std::lock_guard<std::mutex> guard(lock_);
            messages_.emplace_back(type, message);
        });
    }
    ~LogCapture() { Debugger::SetLogCallback(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::string>> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(messages_, {});
    }
    // Texts of one type, taken out of the capture.
    std::vector<std::string> Take(int type) {
        std::vector<std::string> texts;
        for (auto& [t, m] : Take()) {
            if (t == type) texts.push_back(std::move(m));
        }
        return texts;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<int, std::string>> messages_;
};

}  // namespace testsupport
