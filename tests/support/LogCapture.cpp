/*
 * Records log messages with their type while a capture exists, so tests can query them. The source
 * given to the constructor decides whether the recorder replaces the Debugger's callback or joins
 * the console's listeners, and the destructor undoes the same choice. Queries filter the recorded
 * lines under a lock and return copies, while the Take methods also empty the record.
 */
#include "support/LogCapture.h"

#include <mutex>

#include "log/Debugger.h"
#include "platform/engine/core/Console.h"

namespace testsupport {

// Shared by the capture and its listener, which may outlive it by a message or two.
struct LogCapture::Lines {
    mutable std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;

    void Add(int type, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(type, text);
    }
};

namespace {

bool Matches(const std::pair<int, std::string>& line, int type, std::string_view part) {
    // An empty part is found in every text, so it filters by type alone.
    return (type == LogCapture::kAnyType || line.first == type) && line.second.find(part) != std::string::npos;
}

}  // namespace

LogCapture::LogCapture(LogSource source) : lines_(std::make_shared<Lines>()), source_(source) {
    echoed_ = engine::Console::SetEcho(false);
    // The lambda copies the shared pointer instead of capturing this, so a late message still has
    // a live mutex and vector to go to.
    Callback record = [lines = lines_](const std::string& message, const std::string&, int type) {
        lines->Add(type, message);
    };
    if (source_ == LogSource::Facade) {
        replaced_ = Debugger::SetLogCallback(std::move(record));
    } else {
        listener_ = engine::Console::AddLogListener(std::move(record));
    }
}

LogCapture::~LogCapture() {
    if (source_ == LogSource::Facade) {
        Debugger::SetLogCallback(std::move(replaced_));
    } else {
        engine::Console::RemoveLogListener(listener_);
    }
    // Puts back the setting found at construction, so a capture nested in another leaves the echo
    // off.
    engine::Console::SetEcho(echoed_);
}

std::vector<std::string> LogCapture::Texts(int type, std::string_view part) const {
    std::lock_guard<std::mutex> guard(lines_->lock);
    std::vector<std::string> texts;
    for (const auto& line : lines_->lines) {
        if (Matches(line, type, part)) texts.push_back(line.second);
    }
    return texts;
}

size_t LogCapture::Count(int type, std::string_view part) const {
    std::lock_guard<std::mutex> guard(lines_->lock);
    size_t n = 0;
    for (const auto& line : lines_->lines) n += Matches(line, type, part);
    return n;
}

std::string LogCapture::Last(int type) const {
    std::lock_guard<std::mutex> guard(lines_->lock);
    // Searches from the newest line backwards, so the first match is the latest.
    for (auto it = lines_->lines.rbegin(); it != lines_->lines.rend(); ++it) {
        if (Matches(*it, type, {})) return it->second;
    }
    return {};
}

std::vector<std::pair<int, std::string>> LogCapture::Take() {
    std::lock_guard<std::mutex> guard(lines_->lock);
    // Swapping under one lock means a message arriving meanwhile is either returned now or kept
    // for the next call.
    return std::exchange(lines_->lines, {});
}

// Lines of other types are dropped too, as the whole record is emptied first.
std::vector<std::string> LogCapture::Take(int type) {
    std::vector<std::string> texts;
    for (auto& [t, text] : Take()) {
        if (t == type) texts.push_back(std::move(text));
    }
    return texts;
}

void LogCapture::Clear() { Take(); }

}  // namespace testsupport
