// ResourceManager: package settings, Init, the lists, packaged and raw files, optional downloads.
//
// Call flow at start-up: construction -> LoadPackageSettings (root, data folder, decode key);
// Init -> LoadStreamingResourceList (kept from the boot's read while the package is unchanged),
// "paths.ab", repair mode or new-client detection (both copy the packaged list over the current
// one), LoadResourceList (one parse for both lists while the current file holds the packaged
// bytes), then the essential-resource check, which asks GetOptionalNeedDownladList for every
// essential resource. The reverse dependency map waits for the first question about dependents.
#include "resources/ResourceManager.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>

#include "base/FileHelper.h"
#include "base/StoredSettingKeys.h"
#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/sys/ReplaceFile.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/FileSizeLimits.h"
#include "resources/GoogleObbPath.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceFiles.h"
#include "resources/StreamingAssetLoad.h"
#include "base/DownloadSettings.h"

namespace fs = std::filesystem;

namespace Base {
namespace {

// The same name serves twice: as an entry below StreamingPath in the package, and as the current
// list directly below DataPath.
constexpr const char* kListName = "NewResourceList.ab";
constexpr const char* kPathsName = "paths.ab";
constexpr const char* kInfoName = "info.dat";
// Looked up without the StreamingPath prefix, because its text is what decides that prefix.
constexpr const char* kRootName = "root.txt";
// Records one optional-download walk may visit; per-branch duplicates can otherwise grow
// exponentially with the depth of a list's shared dependencies.
constexpr size_t kMaxDownloadWalk = 1u << 20;

}  // namespace

namespace ResourceFiles {

// Reads in 64 KiB chunks and checks the limit before each append, so the result never holds more
// than maxSize bytes. An empty stream gives an empty string; nullopt is kept for an oversized or
// failed read, so callers must test the optional and not the length.
std::optional<std::string> ReadWhole(std::istream& in, const std::string& name, uint64_t maxSize) {
    std::string bytes;
    char chunk[65536];
    // A read that comes up short sets the fail state yet still delivers bytes, and gcount keeps
    // that tail. For 70000 bytes the loop appends 65536, then 4464, and ends when the next read
    // delivers 0.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        // A stream of exactly maxSize bytes passes; one byte more is refused.
        if (bytes.size() + static_cast<uint64_t>(in.gcount()) > maxSize) {
            Debugger::LogException("Reading " + name + " failed: the file is larger than the " + std::to_string(maxSize) +
                                   " bytes allowed for it");
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // The loop ends the same way at the end of the stream and on a device error. Only the bad bit
    // tells them apart, and without this test a truncated read would pass for a whole file.
    if (in.bad()) {
        Debugger::LogException("Reading " + name + " failed");
        return std::nullopt;
    }
    return bytes;
}

// The error_code overload turns a failed lookup into false instead of an exception. A folder of
// that name also gives false.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A cheap identity for a file's content: device, inode, size and modification time to the
// nanosecond, without reading the file. A file that cannot be examined gives "-", so two absent
// files compare equal and one that appears later compares different.
std::string StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace ResourceFiles

namespace {

using ResourceFiles::ReadWhole;

// A file that cannot be opened gives nullopt without a log line; one that is too large or breaks
// off while being read is logged by ReadWhole.
std::optional<std::string> ReadPlainFile(const std::string& path, uint64_t maxSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return ReadWhole(in, path, maxSize);
}

bool FileExists(const std::string& path) { return ResourceFiles::Exists(path); }

// Replaces the target as a whole. Not synced: the package still holds what is copied from it.
bool ReplaceFile(const std::string& target, const std::string& bytes) {
    const sys::Result<> replaced = sys::ReplaceFileAtomically(target, bytes, sys::Durability::Cached);
    if (!replaced) Debugger::LogError("Replacing " + target + " failed: " + replaced.message());
    return replaced.ok();
}

// Accepts an empty root, which adds no prefix. Refuses an absolute path, an embedded NUL, and ".."
// as a whole path segment.
bool IsSafeRoot(std::string_view streamingPath) {
    if (streamingPath.empty()) return true;
    if (streamingPath.front() == '/' || streamingPath.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    // Compares whole segments, so "a/../b/" is refused while "a..b/" passes. For "GameResources/"
    // the first segment ends at 13, start becomes 14, which is the length, and the walk stops.
    while (start < streamingPath.size()) {
        size_t end = streamingPath.find('/', start);
        if (end == std::string_view::npos) end = streamingPath.size();
        if (streamingPath.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

const char* TruthText(bool value) { return value ? "True" : "False"; }

// A linear search is enough: CollectDownloads keeps the chain to at most kMaxDependencyDepth keys.
bool OnChain(const std::vector<std::string>& chain, std::string_view key) {
    for (const std::string& k : chain) {
        if (k == key) return true;
    }
    return false;
}

}  // namespace

// ---- Start-up ----

// What the client cannot start without: the first scenes, the script and data archives and the
// windows of the launch and self-update screens.
std::vector<std::string> ResourceManager::EssentialResourceNames() {
    const std::string scene(engine::AssetBundle::kSceneExtension);
    const std::string objectTemplate(engine::AssetBundle::kTemplateExtension);
    return {
        "Login" + scene,
        "GameMain" + scene,
        "UI" + scene,
        "Install/Unpackage/Lua.bin",
        "Install/Unpackage/Data.bin",
        "UI/Install/LaunchWindow" + objectTemplate,
        "UI/Install/SelfUpdateWindow" + objectTemplate,
        "UI/Install/MessageBox/MessageBoxWindow" + objectTemplate,
        "UI/Install/GameState" + objectTemplate,
        "Install/ResourceClientShaders" + objectTemplate,
        "UI/BG/LoginBG" + objectTemplate,
        "UI/Install/Button.controller",
    };
}

ResourceManager::ResourceManager() { LoadPackageSettings(); }

// Defined here because the header only forward-declares ResourcePaths, and destroying the
// unique_ptr member needs the complete type.
ResourceManager::~ResourceManager() = default;

void ResourceManager::LoadPackageSettings() {
    // The default root stands when "root.txt" is absent or cannot be read.
    PackagedRoot root = DefaultRoot();
    if (StreamingAssetLoad::ExistsFile(kRootName)) {
        if (auto stream = StreamingAssetLoad::GetFile(kRootName, FileSizeLimits::kRootText)) {
            if (auto text = ReadWhole(*stream, kRootName, FileSizeLimits::kRootText)) root = ParseRootText(*text);
        }
        // The root prefixes entry names and the local key file's path: it must stay a plain
        // relative folder name.
        if (!IsSafeRoot(root.streamingPath)) {
            Debugger::LogError("root.txt names an unusable root \"" + root.root.substr(0, 80) + "\"; using " +
                               std::string(kDefaultRoot));
            root = DefaultRoot();
        }
    }
    // Must be set before the key is looked up below: HasStreamingFile and GetStreamingFile both
    // put StreamingPath in front of the name.
    StreamingRootPath = root.root;
    StreamingPath = root.streamingPath;
    DataPath = engine::Application::persistentDataPath() + "/files/";
    Debugger::Log("dataPath : " + DataPath);
    Debugger::Log("streamingPath : " + StreamingPath);
    Debugger::Log("obbPath : " + GoogleObbPath::GetMainObbPath());

    // Cleared first so that a repeated call cannot keep the key of an earlier package. With
    // neither key file present it stays empty and HasDecodeKey returns false.
    _decodeKey.clear();
    if (HasStreamingFile(kInfoName)) {
        if (auto stream = GetStreamingFile(kInfoName, FileSizeLimits::kDecodeKey)) {
            if (auto bytes = ReadWhole(*stream, kInfoName, FileSizeLimits::kDecodeKey)) {
                _decodeKey.assign(bytes->begin(), bytes->end());
            }
        }
    }
    // A plain key file next to the working folder wins: development runs key a package without
    // rebuilding it.
    const std::string localKey = StreamingPath + kInfoName;
    // StreamingPath has no leading "/" here, so the path resolves against the working folder. If
    // the file exists but cannot be read, the packaged key stays in force.
    if (FileExists(localKey)) {
        if (auto bytes = ReadPlainFile(localKey, FileSizeLimits::kDecodeKey)) {
            _decodeKey.assign(bytes->begin(), bytes->end());
        }
    }
}

// The order matters. The packaged list comes first because CopyPackagedList writes its bytes and
// LoadCurrentList compares against them. The path map must be in place before the essential check,
// since HasStreamingFile consults it for every keyed lookup.
bool ResourceManager::Init() {
    _initFailure.clear();
    LoadStreamingResourceList();
    // Dropped before the lookup, so a package without "paths.ab" leaves no old mapping behind and
    // packaged names fall back to GetResourceFileName.
    _streamingResourcePaths.reset();
    if (HasStreamingFile(kPathsName)) {
        if (auto stream = GetStreamingFile(kPathsName, FileSizeLimits::kResourcePaths)) {
            _streamingResourcePaths = LoadResourcePaths(*stream);
        }
    }

    auto& settings = engine::StoredSettings::Instance();
    const std::string currentList = DataPath + kListName;
    // FailInit stores this flag, so a failed start leads the next one into repair mode. Init only
    // reads it.
    _isFixGameClient = settings.GetInt(Base::StoredSettingKeys::kFixGameClient, 0) == 1;
    if (_isFixGameClient) {
        Debugger::LogError("Run to fix game client!!");
        CopyPackagedList(currentList);
    } else {
        const float storedVersion = settings.GetFloat(Base::StoredSettingKeys::kClientCodeVersion, -1.0f);
        const int storedCode = settings.GetInt(Base::StoredSettingKeys::kNativeVersionCode, -1);
        const int packageCode = GoogleObbPath::GetApkVerCode();
        // Either difference is enough. On a first start the stored version reads as -1, which
        // against a CodeVersion of 2.5 differs by 3.5 and counts as new. The tolerance of 0.01
        // keeps float rounding from looking like an update.
        const bool newVersion = std::fabs(storedVersion - CodeVersion) > 0.01f || storedCode != packageCode;
        Debugger::Log(std::string("newVersion : ") + TruthText(newVersion));
        if (newVersion) {
            std::error_code ec;
            fs::create_directories(DataPath, ec);
            CopyPackagedList(currentList);
            settings.SetFloat(Base::StoredSettingKeys::kClientCodeVersion, CodeVersion);
            settings.SetInt(Base::StoredSettingKeys::kNativeVersionCode, packageCode);
            settings.Save();
        }
    }

    LoadResourceList();
    // Without a list nothing can be found, in repair mode or not.
    if (!_resourceList) {
        std::string why = "no resource list could be read";
        // Adds the reason when the packaged list was present but turned down by an earlier read,
        // which would otherwise look the same as having no list.
        if (const std::string refusal = StreamingFileRefusal(kListName); !refusal.empty()) {
            why += ": the packaged " + StreamingPath + kListName + " is refused, " + refusal;
        }
        Debugger::LogError("ResouceManager Init fail!");
        return FailInit(why);
    }
    // Repair mode needs only a readable list. Running the essential check here would fail on the
    // very files that are to be repaired.
    if (_isFixGameClient) return true;

    for (const std::string& name : EssentialResourceNames()) {
        const std::string key = GetResourceKey(name);
        if (key.empty()) {
            Debugger::LogError("ResouceManager Init fail!");
            return FailInit("the resource list has no " + name);
        }
        // An empty download list means that the resource and all dependencies reached from it are
        // current, either in the data folder or in the package. Local files are hashed for this,
        // so the check costs reading them.
        if (!GetOptionalNeedDownladList(key).empty()) {
            Debugger::LogError("ResouceManager Init fail 2!");
            return FailInit(name + " or one of its dependencies is neither downloaded nor packaged");
        }
    }
    return true;
}

// Always returns false so that Init can return its result directly. The settings are saved at once
// because the flag has to reach the next start even if the process ends right after.
bool ResourceManager::FailInit(const std::string& why) {
    _initFailure = why;
    Debugger::LogError("ResourceManager Init failed: " + why);
    auto& settings = engine::StoredSettings::Instance();
    settings.SetInt(Base::StoredSettingKeys::kFixGameClient, 1);
    settings.Save();
    return false;
}

bool ResourceManager::ReadStreamingResourceList() {
    // The boot reads the packaged list for its first scene and Init reads it again: while the
    // files it comes from are the same, so are its bytes.
    std::string source = PackagedListSource();
    if (_streamingResourceList && source == _streamingListSource) return true;
    // Forgotten until a read succeeds, so a failure is tried again on the next call. The new stamp
    // was taken before reading: if the package changes during the read, the stored stamp is the
    // older one and the next call reads again.
    _streamingListSource.clear();
    std::optional<std::string> bytes;
    if (auto stream = GetStreamingFile(kListName, FileSizeLimits::kResourceList)) {
        bytes = ReadWhole(*stream, std::string(kListName), FileSizeLimits::kResourceList);
    }
    // The package changed but its list did not. The existing parse is kept, so pointers into it
    // stay valid, and only the stamp is renewed.
    if (bytes && _streamingResourceList && *bytes == _streamingListBytes) {
        _streamingListSource = std::move(source);
        return true;
    }
    // Releases only this reference. If _resourceList shares the old parse, it keeps that parse
    // alive until LoadResourceList replaces it.
    _streamingResourceList.reset();
    _streamingListBytes.clear();
    if (!bytes) return false;
    _streamingResourceList = ParseResourceDatas(*bytes, "stream");
    if (!_streamingResourceList) return false;
    // Stored only after a successful parse, so whenever the list is set these are exactly the
    // bytes it came from. LoadCurrentList and CopyPackagedList rely on that.
    _streamingListBytes = std::move(*bytes);
    _streamingListSource = std::move(source);
    return true;
}

// An expansion file that is absent contributes "-", so its later arrival changes the string and
// forces a new read.
std::string ResourceManager::PackagedListSource() {
    // The root names the entry; each archive file is told apart as the shared zip reader does.
    return StreamingPath + "|" + ResourceFiles::StampOf(GoogleObbPath::GetMainObbPath()) + "|" +
           ResourceFiles::StampOf(engine::Application::packagePath());
}

void ResourceManager::LoadStreamingResourceList() {
    if (ReadStreamingResourceList()) {
        Debugger::Log("Streaming Resource count : " + std::to_string(_streamingResourceList->resources_size()));
    } else {
        // Not fatal by itself: Init goes on, and a readable current list in the data folder can
        // still serve.
        Debugger::LogError("StreamingResourceList load fail!!!");
    }
}

void ResourceManager::LoadResourceList() {
    const std::string path = DataPath + kListName;
    // The reverse map views the old list's keys: drop it before the list goes.
    _dependents.Clear();
    _resourceList = LoadCurrentList(path);
    // An empty file parses as a list without entries, so a list with no resources is treated like
    // an absent one and replaced by the packaged copy. There is one retry; if that fails too,
    // _resourceList stays null and Init reports it.
    if (!_resourceList || _resourceList->resources().empty()) {
        CopyStreamingFile(kListName, path, FileSizeLimits::kResourceList);
        _resourceList = LoadCurrentList(path);
    }
    if (_resourceList) {
        Debugger::Log("Resource count : " + std::to_string(_resourceList->resources_size()));
    } else {
        Debugger::LogError("ResourceList load fail!!!");
    }
}

// Comparing bytes is cheaper than parsing again, and sharing the pointer keeps one parse in memory
// instead of two. This holds only as long as neither list is modified after loading.
std::shared_ptr<const NewResourceDatas> ResourceManager::LoadCurrentList(const std::string& path) const {
    std::optional<std::string> bytes = ReadResourceListFile(path);
    if (!bytes) return nullptr;
    // A first start, or a client the update never changed: the file is a copy of the packaged list.
    if (_streamingResourceList && *bytes == _streamingListBytes) return _streamingResourceList;
    return ParseResourceDatas(*bytes, path);
}

void ResourceManager::CopyPackagedList(const std::string& target) const {
    // Init reads the packaged list just before it copies it: those bytes are the package's.
    if (!_streamingResourceList) {
        // Without a parsed packaged list there are no kept bytes to write, so the entry is read
        // from the package again.
        CopyStreamingFile(kListName, target, FileSizeLimits::kResourceList);
        return;
    }
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    ReplaceFile(target, _streamingListBytes);
}

// Returns a key only when the current list contains it, so a non-empty result guarantees that
// GetResourceData finds a record until the list is loaded again.
std::string ResourceManager::GetResourceKey(std::string_view name) const {
    if (!_resourceList) return {};
    std::string key = ResourceKeyOf(name);
    if (key.empty() || !_resourceList->resources().contains(key)) return {};
    return key;
}

// The pointer refers into the current list and must not be held across LoadResourceList.
const NewResourceData* ResourceManager::GetResourceData(std::string_view key) const {
    if (!_resourceList) return nullptr;
    const auto& resources = _resourceList->resources();
    const auto found = resources.find(std::string(key));
    return found == resources.end() ? nullptr : &found->second;
}

std::vector<std::string_view> ResourceManager::GetDependents(std::string_view key) const {
    if (!_dependents.built()) _dependents.Build(_resourceList.get());
    return _dependents.Dependents(key);
}

bool ResourceManager::HasDependents(std::string_view key) const {
    if (!_dependents.built()) _dependents.Build(_resourceList.get());
    return _dependents.Has(key);
}

// ---- Packaged and raw files ----

std::unique_ptr<std::istream> ResourceManager::GetStreamingFile(std::string_view file, uint64_t maxSize) {
    const std::string name = StreamingPath + std::string(file);
    // The expansion file takes precedence. Once it holds the name, the package is not tried, even
    // if the read from the expansion file fails or is refused.
    if (ObbAssetLoad::ExistsFile(name)) return ObbAssetLoad::GetFile(name, maxSize);
    return StreamingAssetLoad::GetFile(name, maxSize);
}

std::string ResourceManager::StreamingFileRefusal(std::string_view file) {
    const std::string name = StreamingPath + std::string(file);
    // Picks the archive by the same test as GetStreamingFile, so the reason comes from the archive
    // that would have served the file.
    if (ObbAssetLoad::ExistsFile(name)) return ObbAssetLoad::Refusal(name);
    return StreamingAssetLoad::Refusal(name);
}

bool ResourceManager::HasStreamingFile(std::string_view file, std::string_view key) {
    std::string name(file);
    if (!key.empty()) {
        // Instance() is touched only for a non-empty key. The constructor reaches this method
        // through LoadPackageSettings without a key, at a time when the instance is not complete
        // yet.
        if (const ResourcePaths* paths = Instance()._streamingResourcePaths.get()) {
            const auto found = paths->savepaths().find(std::string(key));
            // A key without a mapping keeps the name passed in.
            if (found != paths->savepaths().end()) name = found->second;
        }
    }
    const std::string full = StreamingPath + name;
    return ObbAssetLoad::ExistsFile(full) || StreamingAssetLoad::ExistsFile(full);
}

bool ResourceManager::CopyStreamingFile(std::string_view file, const std::string& dirFile, uint64_t maxSize) {
    try {
        std::error_code ec;
        const fs::path folder = fs::path(dirFile).parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
        // The whole entry is read into memory before the target is touched, so a refused or broken
        // read leaves the existing file as it was.
        auto stream = GetStreamingFile(file, maxSize);
        if (!stream) return false;
        auto bytes = ReadWhole(*stream, std::string(file), maxSize);
        if (!bytes) return false;
        return ReplaceFile(dirFile, *bytes);
    } catch (const std::exception& e) {
        Debugger::LogException("CopyStreamingFile " + std::string(file) + " failed: " + e.what());
        return false;
    }
}

// Must agree with the keyed lookup in HasStreamingFile: both prefer the mapped name, so a file
// found there is also the one named here.
std::string ResourceManager::GetStreamingName(std::string_view key, std::string_view suffix) const {
    if (_streamingResourcePaths) {
        const auto found = _streamingResourcePaths->savepaths().find(std::string(key));
        if (found != _streamingResourcePaths->savepaths().end()) return found->second;
    }
    return GetResourceFileName(key, suffix);
}

// The two results differ in form. A local copy comes back as a full path below DataPath; a
// packaged one comes back without StreamingPath, ready to pass to GetStreamingFile, which adds it.
std::string ResourceManager::GetUnpackageResPath(std::string_view name, bool& isStreaming) const {
    isStreaming = false;
    const std::string key = GetResourceKey(name);
    if (key.empty()) return {};
    // The dereference relies on GetResourceKey having just found the key in the same list.
    const NewResourceData& data = *GetResourceData(key);
    if (!NewResourceDataExtension::IsUnpackage(data)) {
        Debugger::LogError(std::string(name) + " is not Unpackage resource!! 1");
        return {};
    }
    const std::string fileName = GetResourceFileName(key, data.suffix());
    if (fileName.empty()) return {};
    const std::string local = DataPath + fileName;
    // Only existence is tested, not the checksum. In repair mode the local copy is passed over
    // even when present.
    if (!_isFixGameClient && FileExists(local)) return local;
    isStreaming = true;
    return GetStreamingName(key, data.suffix());
}

// ---- Optional resources ----

ResourceManager::Locations ResourceManager::CurrentLocations() { return {DataPath, ResourceUrl, ResourceUrl2}; }

std::vector<DownloadFile> ResourceManager::GetOptionalNeedDownladList(std::string_view key) const {
    std::vector<DownloadFile> out;
    std::vector<std::string> chain;
    // One budget for the whole walk, passed by reference, so the limit covers all branches
    // together and not each one separately.
    size_t budget = kMaxDownloadWalk;
    CollectDownloads(key, CurrentLocations(), chain, budget, out);
    return out;
}

// Lists a key before its dependencies, depth first. If A depends on B and C, and both depend on D,
// and all are needed, the order is A, B, D, C, D. A key that the current list lacks is passed over
// silently.
void ResourceManager::CollectDownloads(std::string_view key, const Locations& at, std::vector<std::string>& chain,
                                       size_t& budget, std::vector<DownloadFile>& out) const {
    const NewResourceData* data = GetResourceData(key);
    if (!data) return;
    if (budget == 0) return;
    // Reaches zero once, so the error is logged once and later visits return quietly at the test
    // above. The visit that hits zero is not listed itself, so at most 1048575 records are
    // examined.
    if (--budget == 0) {
        Debugger::LogError("GetOptionalNeedDownladList: too many dependencies to list at " + std::string(key) +
                           "; the list is cut");
        return;
    }
    // The default is spelled out here because the download name below is built by hand from key
    // and suffix.
    const std::string ext = data->suffix().empty() ? std::string(".ab") : data->suffix();
    const std::string fileName = GetResourceFileName(key, ext);
    if (fileName.empty()) return;
    const std::string local = at.dataPath + fileName;
    bool needed = true;
    // A local copy is judged by its own checksum alone: a damaged one is listed again even if the
    // package holds a current copy, because lookups prefer the local file.
    if (FileExists(local)) {
        needed = FileHelper::GetFileCrc(local) != data->crc();
    } else if (_streamingResourceList) {
        const auto& streaming = _streamingResourceList->resources();
        const auto packaged = streaming.find(std::string(key));
        // The packaged file is not hashed; its record in the packaged list stands for it. It must
        // both exist and carry the current checksum, otherwise needed stays true and the resource
        // is downloaded.
        if (packaged != streaming.end() && HasStreamingFile(fileName, key)) needed = data->crc() != packaged->second.crc();
    }
    if (needed) {
        // The server name is key plus suffix without the prefix folder that the local path has. It
        // is joined to the URLs without a separator.
        const std::string name = std::string(key) + ext;
        out.push_back(GetDownladFile(at.resourceUrl + name, at.resourceUrl2 + name, local, *data, at));
    }

    // The key stays on the chain while its dependencies are walked. Every early return above comes
    // before this line, which keeps it paired with the pop at the end.
    chain.emplace_back(key);
    for (const std::string& dependency : data->depends()) {
        // With A depending on B and B on A, the walk of B finds A on the chain and skips it. Only
        // that edge is cut; the other dependencies of B are still walked.
        if (OnChain(chain, dependency)) {
            Debugger::LogError("Resource " + std::string(key) + " depends on " + dependency +
                               ", which depends on it: dependency cycle cut");
            continue;
        }
        // The chain already includes the current key, so a key at depth 64 is still listed and
        // only its dependencies are dropped.
        if (chain.size() >= static_cast<size_t>(kMaxDependencyDepth)) {
            Debugger::LogError("Resource " + std::string(key) + ": dependencies nested too deep, cut at " + dependency);
            continue;
        }
        CollectDownloads(dependency, at, chain, budget, out);
    }
    // Taking the key off again lets a sibling branch visit it; leaving it there would report
    // shared dependencies as cycles.
    chain.pop_back();
}

// Takes the URLs from `at` and not from the class-wide strings, which the main thread may change
// while a worker is in here.
DownloadFile ResourceManager::GetDownladFile(const std::string& url, const std::string& url2,
                                             const std::string& savePath, const NewResourceData& data,
                                             const Locations& at) const {
    DownloadFile file(url, url2, savePath, data.size(), data.crc(), false);
    // A record without a root name has no combined file to be cut from and keeps its own URL,
    // whatever the download type.
    if (DownloadSettings::downloadType.load() != 0 && !data.rootname().empty()) {
        file.SetBigDownloadParam(at.resourceUrl + data.rootname(), at.resourceUrl2 + data.rootname(), data.startpos(),
                                 data.endpos(), data.bigfile());
    }
    return file;
}

void ResourceManager::SetOptionalResourveLevel(int level) {
    auto& settings = engine::StoredSettings::Instance();
    const auto state = static_cast<uint32_t>(settings.GetInt(Base::StoredSettingKeys::kResourceOptionalState, 0));
    // Level 1 gives bit 0 and level 3 gives bit 2, value 4. The unsigned arithmetic and the mask
    // keep the shift below 32 for any input: level 33 wraps to bit 0, and level 0 lands on bit 31.
    const uint32_t bit = uint32_t{1} << ((static_cast<uint32_t>(level) - 1u) & 31u);
    // Bits are only added, so earlier levels stay set: level 1 followed by level 3 turns 0 into 1
    // and then 5.
    settings.SetInt(Base::StoredSettingKeys::kResourceOptionalState, static_cast<int>(state | bit));
}

}  // namespace Base
