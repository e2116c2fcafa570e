#pragma once
// ClientBuildSettings: the per-build record of the package file "setting.txt".
//
// The file is the record's JSON text (members named as the fields), ASCII, RC4-enciphered as a
// whole with the default key. Members that are missing keep their defaults; a member of the wrong
// type, text that is not ASCII or not a JSON object makes the whole file unreadable.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ClientBuildSettings {
    static constexpr const char* kFileName = "setting.txt";

    bool MiniBuild = false;   // a reduced build that downloads more content later
    bool SelectIp = false;    // scripts may offer a server choice
    bool Debug = false;       // show the performance overlay
    std::string UploadLogUrl;
    std::string DownloadName;

    // The enciphered file's bytes; nothing, with the reason in *error, when unreadable.
    static std::optional<ClientBuildSettings> Parse(std::span<const uint8_t> enciphered, std::string* error);
    // "setting.txt" of the current package through the packaged file reader.
    static std::optional<ClientBuildSettings> ReadPackaged(std::string* error);
};
