#pragma once
// UploadReceiver: the development file server's upload endpoint (POST /upload on the content
// server). It takes the client's URL-encoded forms, stores the files in a folder and answers with
// the JSON the client reads:
//   {"errono": true, "id": 7, "url": "<base>uploads/7.jpg", "md5": "<of the stored file>", "info": "stored"}
//
// Forms: "usersn" (a decimal number), "type" (a decimal number), "filetype" (a dot and 1 to 16
// letters or digits), then "image" and "samllimage" (a picture and its thumbnail) or "file", each
// Base64 text. A picture is stored as <id><filetype> and its thumbnail as <id>_small<filetype>;
// a file as <id><filetype>. Ids count up from one past the highest id in the folder.
//
// Refusals answer with "errono" false and the reason in "info": 400 for a form that is not one of
// these (a missing field, a bad number or file type, text that is not Base64), 413 for a file over
// the limit, 500 when the folder cannot be written. Files are written beside their final name and
// renamed into place once complete and synced (sys::ReplaceFileAtomically), so a failed or cut
// upload leaves nothing under a final name; a picture's thumbnail is stored before the picture.
// Thread-safe: uploads may arrive on many connections at once.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/Result.h"

namespace serve {

// "a=b&c=d" into its pairs in order, names and values percent-decoded ("+" is a space); an error
// for a bad escape.
sys::Result<std::vector<std::pair<std::string, std::string>>> ParseUrlEncodedForm(std::string_view body);

class UploadReceiver {
public:
    static constexpr int64_t kDefaultMaxFileBytes = int64_t{64} << 20;

    UploadReceiver(std::string folder, int64_t maxFileBytes);

    // Creates the folder and finds the next id; an error when it cannot be made or read.
    sys::Result<> Prepare();
    const std::string& folder() const { return folder_; }
    int64_t maxFileBytes() const { return maxFileBytes_; }
    // Bodies larger than this are refused unread (Base64 text of two files at the limit, escaped).
    int64_t maxBodyBytes() const;

    struct Answer {
        int status = 200;
        std::string json;
    };
    // urlBase: the server's address ("http://127.0.0.1:8080/"), for the stored file's url.
    Answer Receive(std::string_view body, const std::string& urlBase);

private:
    Answer Store(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& urlBase);

    std::string folder_;
    int64_t maxFileBytes_;
    std::atomic<int64_t> nextId_{1};
};

}  // namespace serve
