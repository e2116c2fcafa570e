/*
 * Turns the packaged settings file into a ClientBuildSettings. ReadPackaged fetches the bytes and
 * hands them to Parse, which deciphers a copy, checks it, parses it and reads the members one by
 * one. Failures come back as an empty optional, with the reason in *error if the caller passed
 * one.
 */
#include "launch/ClientBuildSettings.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <istream>
#include <vector>

#include "net/Rc4.h"
#include "resources/StreamingAssetLoad.h"

namespace {

// A missing or null member counts as success and leaves out at its default; only a value of
// another type fails, for example "Debug": "yes" where a bool is wanted.
template <class T>
bool ReadMember(const nlohmann::json& record, const char* name, T& out, std::string* error) {
    const auto found = record.find(name);
    if (found == record.end() || found->is_null()) return true;
    try {
        out = found->get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        if (error) *error = std::string("member \"") + name + "\" has the wrong type";
        return false;
    }
}

}  // namespace

std::optional<ClientBuildSettings> ClientBuildSettings::Parse(std::span<const uint8_t> enciphered, std::string* error) {
    std::vector<uint8_t> bytes(enciphered.begin(), enciphered.end());
    Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
    // Checked before parsing, so that a wrong key is reported as such and not as bad JSON.
    for (uint8_t b : bytes) {
        if (b > 0x7f) {
            if (error) *error = "not ASCII text (wrong key or damaged file)";
            return std::nullopt;
        }
    }
    // The last argument turns parse exceptions off; bad text yields a discarded value, tested
    // next.
    const nlohmann::json record = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
        if (error) *error = "not a JSON object";
        return std::nullopt;
    }
    ClientBuildSettings settings;
    if (!ReadMember(record, "MiniBuild", settings.MiniBuild, error) ||
        !ReadMember(record, "SelectIp", settings.SelectIp, error) ||
        !ReadMember(record, "Debug", settings.Debug, error) ||
        !ReadMember(record, "UploadLogUrl", settings.UploadLogUrl, error) ||
        !ReadMember(record, "DownloadName", settings.DownloadName, error)) {
        return std::nullopt;
    }
    return settings;
}

std::optional<ClientBuildSettings> ClientBuildSettings::ReadPackaged(std::string* error) {
    auto stream = StreamingAssetLoad::GetFile(kFileName, Base::FileSizeLimits::kBuildSettings);
    if (!stream) {
        if (error) *error = "the package has no readable setting.txt";
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
    return Parse(bytes, error);
}
