// ResourceManager's list file operations.
//
// Lists arrive from the package, the data folder and the content server; all of them pass the
// same entry filter after parsing (see the invariant in ResourceManager.h).
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "log/Debugger.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/TextCase.h"

namespace fs = std::filesystem;

namespace Base {
namespace {

constexpr const char* kCurrentListName = "NewResourceList.ab";
constexpr const char* kCurrentListTemp = "NewResourceList.ab.ab";

// Untrusted text for a log line: bounded, control and non-ASCII bytes escaped.
std::string Printable(std::string_view text) {
    constexpr size_t kMax = 80;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > kMax) out += "...";
    return out;
}

// A path below the packaged root: relative, "/" separators only, no ".." segment.
bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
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

void DropUnsafeEntries(ResourcePaths& paths, std::string_view source) {
    auto& savepaths = *paths.mutable_savepaths();
    std::vector<std::string> dropped;
    for (const auto& [key, path] : savepaths) {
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

template <typename Message>
std::unique_ptr<Message> Parse(std::istream& stream, std::string_view source) {
    try {
        std::string bytes;
        char chunk[16384];
        while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
            bytes.append(chunk, static_cast<size_t>(stream.gcount()));
        }
        if (stream.bad()) {
            Debugger::LogException("Reading " + Message::descriptor()->full_name() + " from " + std::string(source) +
                                   " failed");
            return nullptr;
        }
        auto message = std::make_unique<Message>();
        if (!message->ParseFromString(bytes)) {
            Debugger::LogException("Parsing " + Message::descriptor()->full_name() + " from " + std::string(source) +
                                   " failed: not a valid message (" + std::to_string(bytes.size()) + " bytes)");
            return nullptr;
        }
        DropUnsafeEntries(*message, source);
        return message;
    } catch (const std::exception& e) {
        Debugger::LogException("Reading " + Message::descriptor()->full_name() + " from " + std::string(source) +
                               " failed: " + e.what());
        return nullptr;
    }
}

template <typename Message>
std::unique_ptr<Message> ParseFile(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Debugger::LogException("Opening " + path + " failed: " + std::strerror(errno));
        return nullptr;
    }
    return Parse<Message>(in, path);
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

// Whole-file write through a descriptor so that a safe replace can sync before it renames.
bool WriteWhole(const std::string& path, const std::string& bytes, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Debugger::LogError("Writing " + path + " failed: " + std::strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Debugger::LogError("Writing " + path + " failed: " + std::strerror(errno));
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        Debugger::LogError("Writing " + path + " failed: " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        Debugger::LogError("Writing " + path + " failed: " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<NewResourceDatas> ResourceManager::LoadResourceDatas(const std::string& path) {
    return ParseFile<NewResourceDatas>(path);
}

std::unique_ptr<NewResourceDatas> ResourceManager::LoadResourceDatas(std::istream& stream) {
    return Parse<NewResourceDatas>(stream, "stream");
}

std::unique_ptr<ResourcePaths> ResourceManager::LoadResourcePaths(const std::string& path) {
    return ParseFile<ResourcePaths>(path);
}

std::unique_ptr<ResourcePaths> ResourceManager::LoadResourcePaths(std::istream& stream) {
    return Parse<ResourcePaths>(stream, "stream");
}

bool ResourceManager::SaveResourceDatas(const std::string& path, const NewResourceDatas& datas) {
    try {
        return WriteWhole(path, SerializeList(datas), false);
    } catch (const std::exception& e) {
        Debugger::LogException("Writing " + path + " failed: " + e.what());
        return false;
    }
}

bool ResourceManager::SaveCurrentList(const std::string& dataFolder, const NewResourceDatas& datas) {
    const fs::path folder(dataFolder);
    const std::string temp = (folder / kCurrentListTemp).string();
    const std::string target = (folder / kCurrentListName).string();
    try {
        if (!WriteWhole(temp, SerializeList(datas), true)) return false;
        // rename replaces the old list in one step: a reader opens either the old or the new file.
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) {
            Debugger::LogError("Replacing " + target + " failed: " + ec.message());
            fs::remove(temp, ec);
            return false;
        }
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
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
    if (key.size() != 32) return false;
    for (const char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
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
