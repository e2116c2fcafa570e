#pragma once
// ErrorLogUpload: the file and names of the previous run's log as the boot uploads it.
//
// Upload file: every element followed by "\n": the 35 device lines, one element that is itself a
// line feed (so two empty lines follow the device lines), then the log's lines unchanged.
// Upload name: "HH-mm-ss <device model> <device unique identifier>.txt" in local time.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Clock.h"

namespace engine {
struct DeviceInfo;
}

class ErrorLogUpload {
public:
    ErrorLogUpload() = delete;

    static constexpr const char* kLogFile = "log.txt";
    static constexpr const char* kErrorFile = "error.txt";
    static constexpr const char* kTempFile = "temp.txt";
    static constexpr const char* kCountryField = "country";
    static constexpr const char* kFileField = "upfile";

    static std::string UploadName(engine::Ticks localNow, const engine::DeviceInfo& device);
    static std::string UploadText(const std::vector<std::string>& deviceLines,
                                  const std::vector<std::string>& logLines);
    // "country_" + the last "."-separated part of the application identifier ("cn.zorv.cn" -> "country_cn").
    static std::string CountryValue(std::string_view identifier);
    // A text's lines as a reader of whole lines sees them: "\n", "\r\n" and "\r" end a line, and a
    // final terminator does not start another line.
    static std::vector<std::string> SplitLines(std::string_view text);
};
