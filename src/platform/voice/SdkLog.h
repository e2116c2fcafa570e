#pragma once
// Inside the voice SDK: its log. Lines at or above the written level go to "voice_sdk.log" in the
// log folder, lines at or above the printed level to the engine's console. Any thread.
#include <string>
#include <string_view>

namespace voice {

enum LogLevel : int { kLogNone = 0, kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogDebug = 4 };

class SdkLog {
public:
    void SetFolder(const std::string& folder);
    void SetLevels(int written, int printed);
    void Write(LogLevel level, std::string_view text);

private:
    std::string folder_;
    int written_ = kLogInfo;
    int printed_ = kLogWarning;
};

}  // namespace voice
