/*
 * Hashes, measures, copies and Base64-encodes files. CRC and MD5 of a file share one read loop,
 * ReadChunks, which passes the bytes to a callback that updates a running state; the buffer
 * overloads feed the same state directly. CopyFile relies on the MD5 path to skip identical
 * targets, and CopyFolder checks its arguments before a recursive helper does the work. Errors
 * come back as error codes or result values and are logged here, so a caller sees only a neutral
 * value. The read buffer is per thread and the MD5 algorithm object is shared by all threads.
 */
#include "base/FileHelper.h"

#include "platform/engine/assets/ImageFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "log/Debugger.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;

// Missing is kept apart from Failed so that the hash functions can stay silent about an absent
// file and log only a real read error.
enum class ReadResult { Ok, Missing, Failed };

// Streams the file through `consume` chunk by chunk. Missing: the file (or a folder on its path)
// does not exist. Failed: it exists but cannot be read; `error` says why.
ReadResult ReadChunks(const std::string& path, const std::function<bool(const uint8_t*, size_t)>& consume,
                      std::string& error) {
    // open, read until the end, close: a small file costs four system calls, and the chunk
    // buffer is the thread's own, kept between files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
        error = std::strerror(errno);
        return ReadResult::Failed;
    }
    // Closes the descriptor on every way out, including an exception thrown by consume. The
    // deleter gets the address of fd, so fd must outlive this object.
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    // The next read on this thread overwrites the buffer, so consume must finish with the bytes
    // before it returns and must not call ReadChunks itself.
    thread_local std::vector<uint8_t> chunk(kChunk);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // A signal arrived before any byte was read; nothing is lost by reading again.
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return ReadResult::Failed;
        }
        if (got > 0 && !consume(chunk.data(), static_cast<size_t>(got))) {
            error = "hash update failed";
            return ReadResult::Failed;
        }
        // Only a read of 0 bytes means the end. A short read just goes round again, and an empty
        // file ends here without consume being called.
        if (got == 0) return ReadResult::Ok;
    }
}

// The MD5 algorithm object, fetched once; each computation has a context of its own.
const EVP_MD* Md5Algorithm() {
    // Initialised once even when threads race for it, and kept for the life of the process. A
    // failed fetch is kept too: every later Md5 then starts with ok_ false.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md5;
}

// One MD5 computation: construct, Update any number of times, then Hex once, as that finalises the
// context. A failure at any step sticks in ok_, so callers may ignore Update's result and test
// only for an empty Hex. Copying is deleted because two owners would free the same context.
class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) {
        ok_ = ctx_ != nullptr && Md5Algorithm() != nullptr && EVP_DigestInit_ex2(ctx_, Md5Algorithm(), nullptr) == 1;
    }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    bool Update(const uint8_t* data, size_t size) {
        // An empty span may carry a null pointer, so size 0 is not passed on and counts as
        // success.
        ok_ = ok_ && (size == 0 || EVP_DigestUpdate(ctx_, data, size) == 1);
        return ok_;
    }
    // Lower-case hex digest; "" when any step failed.
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex(length * 2, '0');
        for (unsigned int i = 0; i < length; ++i) {
            // High half of the byte first: 0xA7 becomes "a7". The 16 bytes of MD5 give 32
            // characters.
            hex[2 * i] = kHex[digest[i] >> 4];
            hex[2 * i + 1] = kHex[digest[i] & 15];
        }
        return hex;
    }

private:
    EVP_MD_CTX* ctx_;
    bool ok_ = false;
};

// crc32_z takes a size_t length, so a buffer over 4 GiB is not cut short. A null data pointer
// returns zlib's starting value, 0, whatever crc was passed.
uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc, data, size));
}

// A view without a copy: the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Recursive part of CopyFolder. A folder is created only when a file is about to go into it, so
// empty source folders leave nothing in the target.
void CopyFolderInto(const fs::path& source, const fs::path& dest, bool overwrite) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) {
        Debugger::LogError("CopyFolder: cannot read folder " + source.string() + ": " + ec.message());
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const fs::path target = dest / entry.path().filename();
        // is_directory follows links, so the second test is what keeps linked folders out of the
        // recursion; they fall through to the next check.
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            CopyFolderInto(entry.path(), target, overwrite);
            continue;
        }
        if (entry.is_directory(ec)) {
            // A link to a folder may lead back up the tree.
            Debugger::LogWarning("CopyFolder: skipping link to a folder " + entry.path().string());
            continue;
        }
        // create_directories also returns false when the folder already exists, so ec decides.
        // Without the folder no file could be copied, hence the return.
        if (!fs::create_directories(dest, ec) && ec) {
            Debugger::LogError("CopyFolder: cannot create folder " + dest.string() + ": " + ec.message());
            return;
        }
        const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
        // Without overwrite, an existing target sets ec to a "file exists" error; it is logged and
        // the loop goes on.
        if (!fs::copy_file(entry.path(), target, options, ec) && ec) {
            Debugger::LogError("CopyFolder: cannot copy " + entry.path().string() + " to " + target.string() + ": " +
                               ec.message());
        }
    }
    // A failed increment turns the iterator into the end iterator and leaves ec set, so an aborted
    // listing shows up only here.
    if (ec) Debugger::LogError("CopyFolder: cannot read folder " + source.string() + ": " + ec.message());
}

// dest is source itself or lies inside it.
bool IsInside(const fs::path& dest, const fs::path& source) {
    std::error_code ec;
    // Resolves links and ".." as far as the path exists; the target folder usually does not exist
    // yet, which plain canonical would refuse.
    const fs::path d = fs::weakly_canonical(dest, ec);
    if (ec) return false;
    const fs::path s = fs::weakly_canonical(source, ec);
    if (ec) return false;
    auto di = d.begin();
    for (auto si = s.begin(); si != s.end(); ++si, ++di) {
        if (si->empty()) continue;  // trailing separator
        // Compares whole components, not characters: /a/b/c is inside /a/b, but /a/bc is not.
        if (di == d.end() || *di != *si) return false;
    }
    return true;
}

}  // namespace

// A missing file gives 0 without a log entry. An empty file also has CRC 0, so the result alone
// cannot tell the two apart.
uint32_t FileHelper::GetFileCrc(const std::string& path) {
    uint32_t crc = Crc(0, nullptr, 0);
    std::string error;
    const ReadResult result = ReadChunks(
        path,
        [&](const uint8_t* data, size_t size) {
            crc = Crc(crc, data, size);
            return true;
        },
        error);
    if (result == ReadResult::Failed) Debugger::LogError("GetFileCrc: cannot read " + path + ": " + error);
    // After a read error the CRC covers only part of the file and is dropped.
    return result == ReadResult::Ok ? crc : 0;
}

uint32_t FileHelper::GetCrc(std::span<const uint8_t> buffer) {
    return Crc(Crc(0, nullptr, 0), buffer.data(), buffer.size());
}

uint32_t FileHelper::GetCrc(std::string_view buffer) { return GetCrc(Bytes(buffer)); }

std::string FileHelper::GetFileMd5(const std::string& path) {
    Md5 md5;
    std::string error;
    const ReadResult result =
        ReadChunks(path, [&](const uint8_t* data, size_t size) { return md5.Update(data, size); }, error);
    if (result == ReadResult::Failed) Debugger::LogError("GetFileMd5: cannot read " + path + ": " + error);
    if (result != ReadResult::Ok) return {};
    std::string hex = md5.Hex();
    if (hex.empty()) Debugger::LogException("GetFileMd5: MD5 is not available");
    return hex;
}

std::string FileHelper::GetMd5(std::span<const uint8_t> buffer) {
    Md5 md5;
    // The result can be ignored: a failed update makes Hex return "".
    md5.Update(buffer.data(), buffer.size());
    std::string hex = md5.Hex();
    if (hex.empty()) Debugger::LogException("GetMd5: MD5 is not available");
    return hex;
}

std::string FileHelper::GetMd5(std::string_view buffer) { return GetMd5(Bytes(buffer)); }

std::string FileHelper::GetStringMd5(std::string_view str) {
    // Differs from GetMd5, which returns the digest of zero bytes for an empty buffer.
    if (str.empty()) return {};
    return GetMd5(Bytes(str));
}

std::string FileHelper::GetStringMd5(const char* str) {
    // The null test must come first, as a string_view cannot be built from a null pointer. The
    // text ends at its first NUL.
    return str ? GetStringMd5(std::string_view(str)) : std::string();
}

void FileHelper::CopyFile(const std::string& srcFile, const std::string& targetFile) {
    std::error_code ec;
    if (!fs::is_regular_file(srcFile, ec)) {
        Debugger::LogError("CopyFile: source file does not exist: " + srcFile);
        return;
    }
    if (fs::exists(targetFile, ec)) {
        const std::string targetMd5 = GetFileMd5(targetFile);
        // An unreadable target has the MD5 "". Without the empty test, two unreadable files would
        // compare equal and the copy would be skipped silently.
        if (!targetMd5.empty() && targetMd5 == GetFileMd5(srcFile)) return;
    }
    // Creates no folders: the parent of targetFile must exist.
    if (!fs::copy_file(srcFile, targetFile, fs::copy_options::overwrite_existing, ec) && ec) {
        Debugger::LogError("CopyFile: cannot copy " + srcFile + " to " + targetFile + ": " + ec.message());
    }
}

int FileHelper::GetFileSize(const std::string& path) {
    std::error_code ec;
    const uintmax_t length = fs::file_size(path, ec);
    if (ec) {
        Debugger::LogError("GetFileSize: " + path + ": " + ec.message());
        return 0;
    }
    // The cast to a signed type matters for an empty file: -1 / 1024 is 0, which gives 1, while an
    // unsigned length would wrap. 1024 bytes give 1, 1025 give 2.
    const long long kib = (static_cast<long long>(length) - 1) / 1024 + 1;
    return kib > INT_MAX ? INT_MAX : static_cast<int>(kib);
}

void FileHelper::CopyFolder(const std::string& sourceFolderName, const std::string& destFolderName) {
    CopyFolder(sourceFolderName, destFolderName, false);
}

void FileHelper::CopyFolder(const std::string& sourceFolderName, const std::string& destFolderName, bool overwrite) {
    std::error_code ec;
    if (!fs::is_directory(sourceFolderName, ec)) {
        Debugger::LogError("CopyFolder: source folder does not exist: " + sourceFolderName);
        return;
    }
    // Copying a folder into itself would never end.
    if (IsInside(destFolderName, sourceFolderName)) {
        Debugger::LogError("CopyFolder: " + destFolderName + " lies inside " + sourceFolderName);
        return;
    }
    CopyFolderInto(sourceFolderName, destFolderName, overwrite);
}

std::string FileHelper::EncodeBase64(std::span<const uint8_t> bytes) {
    // Chunks are a multiple of 3 bytes, so padding only ever appears at the very end.
    constexpr size_t kInChunk = 3 * 256 * 1024;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    // EVP_EncodeBlock writes a closing NUL after the characters, hence the extra byte. written
    // does not count it, so it never reaches out.
    std::vector<unsigned char> block(kInChunk / 3 * 4 + 1);
    for (size_t offset = 0; offset < bytes.size(); offset += kInChunk) {
        const size_t n = std::min(kInChunk, bytes.size() - offset);
        const int written = EVP_EncodeBlock(block.data(), bytes.data() + offset, static_cast<int>(n));
        out.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(written));
    }
    return out;
}

std::string FileHelper::EncodeBase64(std::string_view bytes) { return EncodeBase64(Bytes(bytes)); }

std::optional<std::string> FileHelper::DecodeBase64(std::string_view text) {
    // The upper bound keeps the cast to int for EVP_DecodeBlock in range.
    if (text.size() % 4 != 0 || text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    const size_t data = text.find_last_not_of('=') + 1;  // 0 for an empty or all-pad text
    const size_t padding = text.size() - data;
    // "QUI=" has 3 data characters and 1 pad. "====" has 4 pads and is refused here; a "=" before
    // the last data character fails the alphabet test below.
    if (padding > 2) return std::nullopt;
    // The block decoder trims whitespace and takes "=" anywhere; this form takes neither.
    const bool alphabet = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    if (!alphabet) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // For "QUI=" the decoder reports 3 bytes; less 1 pad that leaves "AB".
    out.resize(static_cast<size_t>(n) - padding);  // the block decoder counts the pad bytes too
    return out;
}

std::string FileHelper::GetFileBase64(const std::string& path) {
    std::error_code ec;
    // A missing path or a folder gives "" silently; only a file that fails to load as a picture is
    // logged.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const engine::AdjustedImage image =
        engine::ImageFiles::AdjustImageMaxSize(path, engine::ImageFiles::SiblingJpgPath(path, "_"), 1024, false);
    if (!image.ok) {
        Debugger::LogError("Load Image Fail:" + path + " (" + image.error + ")");
        return {};
    }
    return EncodeBase64(std::span<const uint8_t>(image.bytes));
}
