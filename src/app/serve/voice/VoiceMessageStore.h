#pragma once
// The voice server's message store: uploaded voice messages kept as files in one folder, each under
// a file ID the store makes (32 lower-case hexadecimal digits from the system's random source, so
// an ID cannot be guessed from another). An upload is checked to be a voice message (Ogg Opus) and
// at most maxBytes long before anything is written; it is stored atomically, so a download sees a
// whole message or none.
//
// Failures carry the voice service's code (platform/voice/VoiceCodes.h) in the error, for the
// server to send to its client unchanged:
//   kErrFileNotFound     no message has that ID
//   kErrInvalidArgument  the text is not a file ID (checked before any path is formed from it),
//                        or the upload is not a voice message
//   kErrFileTooLarge     the upload is larger than the limit
//   kErrFileIo           the folder could not be written or read
// Any thread: calls share only the folder, and every write lands by rename.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/Result.h"

namespace serve::voice {

// A minute of speech at the recorder's bitrate is about 250 KiB; the limit leaves room for other
// encoders' settings.
inline constexpr size_t kDefaultMessageLimit = 4u << 20;

class VoiceMessageStore {
public:
    // Creates the folder when missing.
    static sys::Result<VoiceMessageStore> Open(const std::string& folder, size_t maxBytes = kDefaultMessageLimit);

    sys::Result<std::string> Put(const uint8_t* bytes, size_t size) const;
    sys::Result<std::vector<uint8_t>> Get(const std::string& fileId) const;
    // The stored file of an ID (it exists when this succeeds).
    sys::Result<std::string> PathOf(const std::string& fileId) const;

    static bool IsFileId(const std::string& text);
    size_t maxBytes() const { return maxBytes_; }
    const std::string& folder() const { return folder_; }

private:
    VoiceMessageStore(std::string folder, size_t maxBytes) : folder_(std::move(folder)), maxBytes_(maxBytes) {}
    std::string folder_;
    size_t maxBytes_;
};

}  // namespace serve::voice
