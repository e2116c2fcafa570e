/*
 * Builds the pieces of the log upload as plain strings: file name, body and country field, plus
 * the splitting of a text into lines. Nothing here touches files or the network, and the functions
 * share no state.
 */
#include "launch/ErrorLogUpload.h"

#include <cstdio>

#include "platform/engine/io/DeviceInfo.h"

std::string ErrorLogUpload::UploadName(engine::Ticks localNow, const engine::DeviceInfo& device) {
    const engine::Clock::Parts t = engine::Clock::ToParts(localNow);
    char time[16];
    // Zero-padded to two digits: 9:05:07 gives "09-05-07".
    std::snprintf(time, sizeof time, "%02d-%02d-%02d", t.hour, t.minute, t.second);
    return std::string(time) + " " + device.deviceModel + " " + device.deviceUniqueIdentifier + ".txt";
}

std::string ErrorLogUpload::UploadText(const std::vector<std::string>& deviceLines,
                                       const std::vector<std::string>& logLines) {
    std::string out;
    for (const std::string& line : deviceLines) out += line + "\n";
    out += "\n\n";
    for (const std::string& line : logLines) out += line + "\n";
    return out;
}

std::string ErrorLogUpload::CountryValue(std::string_view identifier) {
    const size_t dot = identifier.rfind('.');
    // An identifier without a dot is used whole.
    const std::string_view last = dot == std::string_view::npos ? identifier : identifier.substr(dot + 1);
    return "country_" + std::string(last);
}

std::vector<std::string> ErrorLogUpload::SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        // Skips the "\n" of a "\r\n" pair, which would otherwise add an empty line. "a\r\n\nb"
        // gives "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}
