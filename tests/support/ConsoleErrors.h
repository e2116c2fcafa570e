/*
 * Registers a console listener for the lifetime of the object and keeps the text of messages of
 * type Error in a vector. The listener and the readers take the same mutex, and the readers return
 * copies, so a result stays valid while further errors arrive.
 */
#pragma once
// Collects the errors written to the engine's console while it lives (from any thread), with the
// console's own printing off.
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/core/Console.h"

namespace testsupport {

class ConsoleErrors {
public:
    ConsoleErrors() {
        engine::Console::SetEcho(false);
        id_ = engine::Console::AddLogListener([this](const std::string& text, const std::string&, int type) {
            if (type != static_cast<int>(engine::LogType::Error)) return;
            std::lock_guard<std::mutex> guard(lock_);
            errors_.push_back(text);
        });
    }
    ~ConsoleErrors() {
        // The listener holds a pointer to this object, so it is removed before the members go
        // away.
        engine::Console::RemoveLogListener(id_);
        engine::Console::SetEcho(true);
    }
    ConsoleErrors(const ConsoleErrors&) = delete;
    ConsoleErrors& operator=(const ConsoleErrors&) = delete;

    std::vector<std::string> All() {
        std::lock_guard<std::mutex> guard(lock_);
        return errors_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return errors_.size();
    }
    // Gives an empty string when no error has arrived.
    std::string Last() {
        std::lock_guard<std::mutex> guard(lock_);
        return errors_.empty() ? std::string() : errors_.back();
    }

private:
    int id_ = 0;
    std::mutex lock_;
    std::vector<std::string> errors_;
};

}  // namespace testsupport
