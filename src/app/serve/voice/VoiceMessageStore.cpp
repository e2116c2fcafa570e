/*
 * Keeps each voice message as a file named by its ID, with no index beside the folder itself. Put
 * checks the upload, draws an ID and writes the file; Get finds it again through PathOf, which
 * accepts only text that passes IsFileId. The methods change no member, and each failure made here
 * carries a voice service code.
 */
#include "app/serve/voice/VoiceMessageStore.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sys/ReplaceFile.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/messages/VoiceMessageReader.h"

namespace serve::voice {
namespace {

// Each byte becomes two digits, giving the 32 characters IsFileId asks for. Another value would
// make the IDs already handed out invalid.
constexpr size_t kIdBytes = 16;
constexpr char kExtension[] = ".opus";

sys::Result<std::string> NewId() {
    uint8_t random[kIdBytes];
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from got
    // until the array is full.
    while (got < kIdBytes) {
        const ssize_t n = ::getrandom(random + got, kIdBytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return sys::Fail(std::string("voice messages: no random source: ") + std::strerror(errno), ::voice::kErrFileIo);
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (uint8_t b : random) {
        // High half first: the byte 0xA7 becomes "a7".
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace

sys::Result<VoiceMessageStore> VoiceMessageStore::Open(const std::string& folder, size_t maxBytes) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists is no error; a path that exists as something else is refused
    // here.
    if (ec || !std::filesystem::is_directory(folder, ec))
        return sys::Fail("voice messages: cannot use the folder " + folder + ": " + ec.message(), ::voice::kErrFileIo);
    return VoiceMessageStore(folder, maxBytes);
}

// Upper-case digits are refused, as NewId writes none. Slashes and dots fail too, so a path formed
// from an accepted ID names a file directly in folder_.
bool VoiceMessageStore::IsFileId(const std::string& text) {
    if (text.size() != kIdBytes * 2) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

sys::Result<std::string> VoiceMessageStore::Put(const uint8_t* bytes, size_t size) const {
    // An upload of exactly maxBytes_ passes. The size comes first, so an oversized upload is
    // refused without being parsed.
    if (size > maxBytes_)
        return sys::Fail("voice message of " + std::to_string(size) + " bytes refused: the limit is " +
                             std::to_string(maxBytes_) + " bytes",
                         ::voice::kErrFileTooLarge);
    // The reader's text is kept, but the code is replaced with the one the client is to get.
    if (auto info = ::voice::messages::ProbeVoiceMessage(bytes, size, "the upload"); !info)
        return sys::Fail(info.message(), ::voice::kErrInvalidArgument);
    auto id = NewId();
    if (!id) return id.error();
    const std::string path = folder_ + "/" + *id + kExtension;
    const std::string_view content(reinterpret_cast<const char*>(bytes), size);
    // The ID is returned only once this has succeeded, so a client gets no ID for a message that
    // was not stored.
    if (auto r = sys::ReplaceFileAtomically(path, content, sys::Durability::Synced); !r)
        return sys::Fail("voice messages: " + r.message(), ::voice::kErrFileIo);
    return id;
}

sys::Result<std::string> VoiceMessageStore::PathOf(const std::string& fileId) const {
    // The rejected text may be of any length, so the error quotes at most 64 characters of it.
    if (!IsFileId(fileId)) return sys::Fail("\"" + fileId.substr(0, 64) + "\" is not a voice message file ID", ::voice::kErrInvalidArgument);
    const std::string path = folder_ + "/" + fileId + kExtension;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return sys::Fail("no voice message has the file ID " + fileId, ::voice::kErrFileNotFound);
    return path;
}

sys::Result<std::vector<uint8_t>> VoiceMessageStore::Get(const std::string& fileId) const {
    auto path = PathOf(fileId);
    if (!path) return path.error();
    // Opened at the end, so that tellg gives the size. A file that vanished after PathOf found it
    // gives -1 and is reported as not found.
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return sys::Fail("no voice message has the file ID " + fileId, ::voice::kErrFileNotFound);
    // Checked again before allocating, since the folder may hold files stored under a higher
    // limit.
    if (static_cast<uint64_t>(size) > maxBytes_)
        return sys::Fail("the voice message " + fileId + " is larger than the limit", ::voice::kErrFileTooLarge);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // A file that became shorter since it was measured fails here, so part of a message is not
    // returned as a whole one.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return sys::Fail("voice messages: cannot read " + *path, ::voice::kErrFileIo);
    return bytes;
}

}  // namespace serve::voice
