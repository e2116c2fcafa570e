#pragma once
// UploadFileResult: what an upload's callback receives, read from the file server's JSON answer.
//
//   success  the member "errono" when it is a boolean (true: the upload worked); false when it is
//            missing or of another kind, and on a transport error
//   id       the member "id" when it is a number, truncated to an integer (clamped to int); else 0
//   url, md5 the members "url" and "md5" when they are strings; else nothing
//   info     the member "info" when it is a string; on a transport error, the error's text
//
// Only members whose names, lower-cased, are one of the five are looked at, and each is then read
// under its lower-case name (so "ID" alone gives nothing). A body that is not a JSON object, or
// that nests past the engine's JSON depth limit, gives the empty result.
#include <optional>
#include <string>
#include <string_view>

struct UploadFileResult {
    bool success = false;
    int id = 0;
    std::optional<std::string> url;
    std::optional<std::string> md5;
    std::optional<std::string> info;

    static UploadFileResult FromAnswer(std::string_view body);
    static UploadFileResult FromTransportError(std::string error);
};
