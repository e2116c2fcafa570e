/*
 * Filters each line by two independent levels and sends it to the log file, the engine's console,
 * both or neither. One lock serves all contexts, so the settings cannot change halfway through a
 * line and lines stay whole.
 */
#include "platform/voice/SdkLog.h"

#include <fstream>
#include <mutex>

#include "platform/engine/core/Console.h"

namespace voice {

namespace {

std::mutex gLogLock;  // the log's settings and its file, for all contexts

const char* LevelName(LogLevel level) {
    switch (level) {
        case kLogError: return "error";
        case kLogWarning: return "warning";
        case kLogInfo: return "info";
        default: return "debug";
    }
}

}  // namespace

void SdkLog::SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gLogLock);
    folder_ = folder;
}

void SdkLog::SetLevels(int written, int printed) {
    std::lock_guard<std::mutex> hold(gLogLock);
    written_ = written;
    printed_ = printed;
}

void SdkLog::Write(LogLevel level, std::string_view text) {
    std::lock_guard<std::mutex> hold(gLogLock);
    const std::string line = std::string("voice ") + LevelName(level) + ": " + std::string(text);
    // A smaller number is graver: with written_ at 2, an error (1) passes and info (3) does not.
    // Opening in append mode keeps the earlier lines.
    if (level <= written_ && !folder_.empty()) {
        std::ofstream out(folder_ + "/voice_sdk.log", std::ios::app);
        out << line << '\n';
    }
    if (level <= printed_) {
        if (level == kLogError) {
            engine::Console::LogError(line);
        } else if (level == kLogWarning) {
            engine::Console::LogWarning(line);
        } else {
            engine::Console::Log(line);
        }
    }
}

}  // namespace voice
