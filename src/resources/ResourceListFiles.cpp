// ResourceManager's list file operations.
//
// Lists arrive from the package, the data folder and the content server; all of them pass the
// same entry filter (see the invariant in ResourceManager.h).
//
// Reading a resource list: lists are large (100,000 entries) and read at every start, so the
// entry filter must not cost a second walk over a cold map. ReadListFast reads the map entries
// itself and checks each one while its bytes are in cache. It takes only the regular shape that
// our writer and the content server produce (each entry: key field, then value field) with keys
// that pass and records that need nothing dropped; anything else - an entry out of that shape,
// a repeated or invalid key, a record with unknown fields or one the filter would change -
// makes it give up, and the list is read again by the runtime's parser and filtered after, so
// the runtime's wire rules and the filter's messages stay the only ones.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

#include "log/Debugger.h"
#include "platform/engine/core/PrintableText.h"
#include "platform/sys/DeferredSync.h"
#include "platform/sys/ReplaceFile.h"
#include "resources/FileSizeLimits.h"
#include <google/protobuf/arena.h>

#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/TextCase.h"

namespace fs = std::filesystem;

namespace Base {
namespace {

constexpr const char* kCurrentListName = "NewResourceList.ab";

// A name from outside, for a message.
std::string Printable(std::string_view text) { return engine::PrintableText(text, 80); }

// A path below the packaged root: relative, "/" separators only, no ".." segment, no drive.
bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void DropUnsafeEntries(NewResourceDatas& datas, std::string_view source) {
    auto& resources = *datas.mutable_resources();
    std::vector<std::string> dropped;
    for (auto& [key, data] : resources) {
        if (!ResourceManager::IsValidResourceKey(key)) {
            Debugger::LogError("Resource list " + std::string(source) + ": entry with invalid key \"" + Printable(key) +
                               "\" dropped");
            dropped.push_back(key);
            continue;
        }
        if (!ResourceManager::IsSafeSuffix(data.suffix())) {
            Debugger::LogError("Resource list " + std::string(source) + ": entry " + key + " with unsafe suffix \"" +
                               Printable(data.suffix()) + "\" dropped");
            dropped.push_back(key);
            continue;
        }
        // A dependency that is not a key can never name an entry; keep it from reaching a path.
        auto* depends = data.mutable_depends();
        for (int i = depends->size() - 1; i >= 0; --i) {
            if (ResourceManager::IsValidResourceKey(depends->Get(i))) continue;
            Debugger::LogError("Resource list " + std::string(source) + ": entry " + key +
                               " dependency with invalid key \"" + Printable(depends->Get(i)) + "\" dropped");
            depends->DeleteSubrange(i, 1);
        }
    }
    for (const auto& key : dropped) resources.erase(key);
}

// A package built on Windows writes its paths with "\\"; inside the package they are "/".
void DropUnsafeEntries(ResourcePaths& paths, std::string_view source) {
    auto& savepaths = *paths.mutable_savepaths();
    std::vector<std::string> dropped;
    for (auto& [key, path] : savepaths) {
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!ResourceManager::IsValidResourceKey(key)) {
            Debugger::LogError("Resource paths " + std::string(source) + ": entry with invalid key \"" +
                               Printable(key) + "\" dropped");
            dropped.push_back(key);
        } else if (!IsSafeRelativePath(path)) {
            Debugger::LogError("Resource paths " + std::string(source) + ": entry " + key + " with unsafe path \"" +
                               Printable(path) + "\" dropped");
            dropped.push_back(key);
        }
    }
    for (const auto& key : dropped) savepaths.erase(key);
}

// ---- Reading ----

// A varint of at most five bytes (a length or a tag); false when it is longer or runs past `end`.
bool ReadVarint32(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const uint8_t byte = *p++;
        if (shift == 28 && byte > 0x0F) return false;
        result |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            value = result;
            return true;
        }
    }
    return false;
}

// A length-delimited field with a one-byte tag: its payload, or false.
bool ReadDelimited(const uint8_t*& p, const uint8_t* end, uint8_t tag, const uint8_t*& payload, uint32_t& length) {
    if (p == end || *p != tag) return false;
    ++p;
    if (!ReadVarint32(p, end, length) || length > static_cast<size_t>(end - p)) return false;
    payload = p;
    p += length;
    return true;
}

// The filter's verdict on a record, without changing it: true when it would keep it whole.
bool PassesFilter(const NewResourceData& data) {
    if (!ResourceManager::IsSafeSuffix(data.suffix())) return false;
    for (const std::string& dependency : data.depends()) {
        if (!ResourceManager::IsValidResourceKey(dependency)) return false;
    }
    return true;
}

// The regular shape only (see the top of the file); false leaves `out` to be thrown away.
bool ReadListFast(const std::string& bytes, NewResourceDatas& out) {
    constexpr uint8_t kEntryTag = 1 << 3 | 2;  // resources = 1, length-delimited
    constexpr uint8_t kKeyTag = 1 << 3 | 2;    // key = 1
    constexpr uint8_t kValueTag = 2 << 3 | 2;  // value = 2
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    auto& resources = *out.mutable_resources();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* const end = p + bytes.size();
    std::string key;
    while (p != end) {
        const uint8_t* entry = nullptr;
        uint32_t entryLength = 0;
        if (!ReadDelimited(p, end, kEntryTag, entry, entryLength)) return false;
        const uint8_t* const entryEnd = entry + entryLength;
        const uint8_t* keyBytes = nullptr;
        uint32_t keyLength = 0;
        if (!ReadDelimited(entry, entryEnd, kKeyTag, keyBytes, keyLength)) return false;
        key.assign(reinterpret_cast<const char*>(keyBytes), keyLength);
        if (!ResourceManager::IsValidResourceKey(key)) return false;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        if (entry != entryEnd && !ReadDelimited(entry, entryEnd, kValueTag, value, valueLength)) return false;
        if (entry != entryEnd) return false;
        const size_t before = resources.size();
        NewResourceData& data = resources[key];
        if (resources.size() == before) return false;  // a repeated key: the later entry wins there
        if (value != nullptr) {
            if (!data.ParsePartialFromArray(value, static_cast<int>(valueLength))) return false;
            if (!data.GetReflection()->GetUnknownFields(data).empty()) return false;
            if (!PassesFilter(data)) return false;
        }
    }
    return true;
}

// How large a file of each kind may be.
template <typename Message>
constexpr uint64_t SizeLimit() {
    return std::is_same_v<Message, NewResourceDatas> ? FileSizeLimits::kResourceList : FileSizeLimits::kResourcePaths;
}

template <typename Message>
std::string TooLarge() {
    return ": it is larger than the " + std::to_string(SizeLimit<Message>()) + " bytes allowed for a " +
           Message::descriptor()->name();
}

// Reads what is left of the stream, up to maxSize bytes; nothing on a read error, and *tooLarge
// set at the first byte past maxSize.
std::optional<std::string> ReadRest(std::istream& stream, uint64_t maxSize, bool* tooLarge) {
    std::string bytes;
    char chunk[65536];
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
        if (bytes.size() + static_cast<uint64_t>(stream.gcount()) > maxSize) {
            *tooLarge = true;
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<size_t>(stream.gcount()));
    }
    if (stream.bad()) return std::nullopt;
    return bytes;
}

// What a parse hands back: resource lists live on an arena of their own, path lists on the heap.
template <typename Message>
using Owned = std::conditional_t<std::is_same_v<Message, NewResourceDatas>, ResourceListPtr, std::unique_ptr<Message>>;

// Under ThreadSanitizer the system's libprotobuf crashes destroying any arena (inside its own,
// uninstrumented code), so sanitizer builds keep lists on the heap; the deleter frees either.
#if defined(__SANITIZE_THREAD__)
#define ZORV_LISTS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORV_LISTS_ON_HEAP 1
#endif
#endif
#ifdef ZORV_LISTS_ON_HEAP
constexpr bool kListsOnArena = false;
#else
constexpr bool kListsOnArena = true;
#endif

// An empty message; a list gets an arena whose blocks grow to 1 MiB, sized for `bytes` of input.
template <typename Message>
Owned<Message> NewMessage(size_t bytes) {
    if constexpr (std::is_same_v<Message, NewResourceDatas> && !kListsOnArena) {
        return ResourceListPtr(new NewResourceDatas);
    } else if constexpr (std::is_same_v<Message, NewResourceDatas>) {
        google::protobuf::ArenaOptions options;
        // A multiple of 64: the arena keeps its bookkeeping at the end of a block, and a block of
        // an odd size leaves it misaligned.
        options.start_block_size = (std::clamp<size_t>(bytes, 256, size_t{1} << 20) + 63) & ~size_t{63};
        options.max_block_size = size_t{1} << 20;
        auto* arena = new google::protobuf::Arena(options);
        return ResourceListPtr(google::protobuf::Arena::CreateMessage<NewResourceDatas>(arena));
    } else {
        return std::make_unique<Message>();
    }
}

// The runtime's parser and then the filter.
template <typename Message>
Owned<Message> ParseBytes(const std::string& bytes, std::string_view source) {
    auto message = NewMessage<Message>(bytes.size());
    if (!message->ParseFromString(bytes)) {
        Debugger::LogException("Parsing " + Message::descriptor()->full_name() + " from " + std::string(source) +
                               " failed: not a valid message (" + std::to_string(bytes.size()) + " bytes)");
        return nullptr;
    }
    DropUnsafeEntries(*message, source);
    return message;
}

template <typename Message>
Owned<Message> ParseChecked(const std::string& bytes, std::string_view source) {
    if constexpr (std::is_same_v<Message, NewResourceDatas>) {
        auto message = NewMessage<Message>(bytes.size());
        if (ReadListFast(bytes, *message)) return message;
    }
    return ParseBytes<Message>(bytes, source);
}

template <typename Message>
void LogReadFailure(std::string_view source, std::string_view why) {
    Debugger::LogException("Reading " + Message::descriptor()->full_name() + " from " + std::string(source) +
                           " failed" + std::string(why));
}

template <typename Message>
Owned<Message> Parse(std::istream& stream, std::string_view source) {
    try {
        bool tooLarge = false;
        std::optional<std::string> bytes = ReadRest(stream, SizeLimit<Message>(), &tooLarge);
        if (!bytes) {
            LogReadFailure<Message>(source, tooLarge ? TooLarge<Message>() : std::string());
            return nullptr;
        }
        return ParseChecked<Message>(*bytes, source);
    } catch (const std::exception& e) {
        LogReadFailure<Message>(source, std::string(": ") + e.what());
        return nullptr;
    }
}

// The whole file in one read where its size is known; nothing, quietly, when there is no file.
template <typename Message>
std::optional<std::string> ReadFile(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Debugger::LogException("Opening " + path + " failed: " + std::strerror(errno));
        return std::nullopt;
    }
    try {
        // Sized by the file first; whatever it grew by since is appended.
        struct stat st {};
        const size_t expected =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
        if (expected > SizeLimit<Message>()) {
            ::close(fd);
            LogReadFailure<Message>(path, TooLarge<Message>());
            return std::nullopt;
        }
        std::string bytes(expected, '\0');
        size_t done = 0;
        char chunk[65536];
        while (true) {
            const bool intoBytes = done < expected;
            const ssize_t n = intoBytes ? ::read(fd, bytes.data() + done, expected - done) : ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                LogReadFailure<Message>(path, std::string(": ") + std::strerror(error));
                return std::nullopt;
            }
            if (n == 0) break;
            if (intoBytes) {
                done += static_cast<size_t>(n);
            } else {
                if (bytes.size() + static_cast<size_t>(n) > SizeLimit<Message>()) {
                    ::close(fd);
                    LogReadFailure<Message>(path, TooLarge<Message>());
                    return std::nullopt;
                }
                bytes.append(chunk, static_cast<size_t>(n));
                done = bytes.size();
            }
        }
        bytes.resize(done);
        ::close(fd);
        return bytes;
    } catch (const std::exception& e) {
        ::close(fd);
        LogReadFailure<Message>(path, std::string(": ") + e.what());
        return std::nullopt;
    }
}

template <typename Message>
Owned<Message> ParseFile(const std::string& path) {
    std::optional<std::string> bytes = ReadFile<Message>(path);
    if (!bytes) return nullptr;
    try {
        return ParseChecked<Message>(*bytes, path);
    } catch (const std::exception& e) {
        LogReadFailure<Message>(path, std::string(": ") + e.what());
        return nullptr;
    }
}

void AppendVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>(value | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void AppendField(std::string& out, uint32_t field, std::string_view bytes) {
    AppendVarint(out, uint64_t{field} << 3 | 2u);  // length-delimited
    AppendVarint(out, bytes.size());
    out.append(bytes);
}

// Map entries are framed here rather than by the runtime, which always writes the value field:
// a key or value holding its default (an empty record) is left out like any other proto3
// default. Entries are in ascending key order, so the same list always gives the same bytes.
std::string SerializeList(const NewResourceDatas& datas) {
    std::vector<const google::protobuf::MapPair<std::string, NewResourceData>*> entries;
    entries.reserve(datas.resources().size());
    for (const auto& entry : datas.resources()) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string out;
    std::string entryBytes;
    std::string valueBytes;
    for (const auto* entry : entries) {
        entryBytes.clear();
        if (!entry->first.empty()) AppendField(entryBytes, 1, entry->first);
        if (!entry->second.SerializeToString(&valueBytes)) throw std::runtime_error("a record could not be serialised");
        if (!valueBytes.empty()) AppendField(entryBytes, 2, valueBytes);
        AppendField(out, 1, entryBytes);
    }
    return out;
}

// Serialises the list and replaces the file at path with it as a whole; failures are logged.
bool WriteList(const std::string& path, const NewResourceDatas& datas, sys::Durability durability) {
    const sys::Result<> written = sys::ReplaceFileAtomically(path, SerializeList(datas), durability);
    if (!written) Debugger::LogError("Writing " + path + " failed: " + written.message());
    return written.ok();
}

}  // namespace

void ResourceListDeleter::operator()(NewResourceDatas* list) const {
    if (list == nullptr) return;
    if (google::protobuf::Arena* arena = list->GetArena()) delete arena;  // the list goes with it
    else delete list;
}

ResourceListPtr ResourceManager::LoadResourceDatas(const std::string& path) {
    return ParseFile<NewResourceDatas>(path);
}

std::optional<std::string> ResourceManager::ReadResourceListFile(const std::string& path) {
    return ReadFile<NewResourceDatas>(path);
}

ResourceListPtr ResourceManager::LoadResourceDatas(std::istream& stream) {
    return Parse<NewResourceDatas>(stream, "stream");
}

ResourceListPtr ResourceManager::ParseResourceDatas(const std::string& bytes, std::string_view source) {
    try {
        return ParseChecked<NewResourceDatas>(bytes, source);
    } catch (const std::exception& e) {
        LogReadFailure<NewResourceDatas>(source, std::string(": ") + e.what());
        return nullptr;
    }
}

std::unique_ptr<ResourcePaths> ResourceManager::LoadResourcePaths(const std::string& path) {
    return ParseFile<ResourcePaths>(path);
}

std::unique_ptr<ResourcePaths> ResourceManager::LoadResourcePaths(std::istream& stream) {
    return Parse<ResourcePaths>(stream, "stream");
}

bool ResourceManager::SaveResourceDatas(const std::string& path, const NewResourceDatas& datas) {
    try {
        return WriteList(path, datas, sys::Durability::Cached);
    } catch (const std::exception& e) {
        Debugger::LogException("Writing " + path + " failed: " + e.what());
        return false;
    }
}

bool ResourceManager::SaveCurrentList(const std::string& dataFolder, const NewResourceDatas& datas) {
    const std::string target = (fs::path(dataFolder) / kCurrentListName).string();
    try {
        // The update takes this list's word for the files it names, so they reach the disk first,
        // and then the list.
        if (const sys::Result<> synced = sys::SyncDeferredFiles(); !synced) {
            Debugger::LogError("Writing " + target + " put off: " + synced.message());
            return false;
        }
        return WriteList(target, datas, sys::Durability::Synced);
    } catch (const std::exception& e) {
        Debugger::LogException("Writing " + target + " failed: " + e.what());
        return false;
    }
}

std::string ResourceManager::GetResourceFileName(std::string_view key, std::string_view suffix) {
    if (!IsValidResourceKey(key) || !IsSafeSuffix(suffix)) {
        Debugger::LogError("GetResourceFileName: refused key \"" + Printable(key) + "\" with suffix \"" +
                           Printable(suffix) + "\"");
        return {};
    }
    std::string name;
    name.reserve(3 + key.size() + (suffix.empty() ? 3 : suffix.size()));
    name.append(key.substr(0, 2)).append("/").append(key).append(suffix.empty() ? std::string_view(".ab") : suffix);
    return name;
}

std::string ResourceManager::ResourceKeyOf(std::string_view assetName) {
    const std::string lowered = ToLowerText(assetName);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(lowered.data(), lowered.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) {
        Debugger::LogError("ResourceKeyOf: MD5 is not available");
        return {};
    }
    static const char* hex = "0123456789abcdef";
    std::string key(32, '0');
    for (unsigned i = 0; i < 16; ++i) {
        key[2 * i] = hex[digest[i] >> 4];
        key[2 * i + 1] = hex[digest[i] & 15];
    }
    return key;
}

bool ResourceManager::IsValidResourceKey(std::string_view key) {
    // Every key and dependency of a list passes here: a table and no early exit keep the loop
    // free of branches.
    static constexpr auto kDigit = [] {
        std::array<uint8_t, 256> table{};
        for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = 1;
        for (int c = 'a'; c <= 'f'; ++c) table[static_cast<size_t>(c)] = 1;
        return table;
    }();
    if (key.size() != 32) return false;
    unsigned ok = 1;
    for (const char c : key) ok &= kDigit[static_cast<uint8_t>(c)];
    return ok != 0;
}

bool ResourceManager::IsSafeSuffix(std::string_view suffix) {
    return suffix.find('/') == std::string_view::npos && suffix.find('\\') == std::string_view::npos &&
           suffix.find("..") == std::string_view::npos && suffix.find('\0') == std::string_view::npos;
}

ResourceManager::PackagedRoot ResourceManager::ParseRootText(std::string_view text) {
    // Decoded as ASCII: a byte outside it stands for itself no more than a "?" would.
    std::string root;
    root.reserve(text.size() + 1);
    for (const char c : text) root += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0;
    size_t end = root.size();
    while (begin < end && isSpace(root[begin])) ++begin;
    while (end > begin && isSpace(root[end - 1])) --end;
    root = root.substr(begin, end - begin);
    for (char& c : root) {
        if (c == '\\') c = '/';
    }
    if (root.empty() || root.front() != '/') root.insert(root.begin(), '/');
    PackagedRoot result;
    result.streamingPath = root.substr(1);
    result.root = std::move(root);
    return result;
}

ResourceManager::PackagedRoot ResourceManager::DefaultRoot() {
    return ParseRootText(kDefaultRoot);
}

}  // namespace Base
