#pragma once
// ResourceManager: finds, loads and keeps the game's resources.
//
// It owns the resource lists (the current list in the data folder, the streaming list and the
// package file names in the package), decides where a resource's file is (a downloaded copy in the
// data folder, else the packaged copy in the expansion file or the package), loads bundles with
// their dependencies, keeps weak records of what was taken from each bundle and unloads bundles
// that nothing uses any more.
//
// Sections of the implementation:
//   ResourceListFiles.cpp        list file formats, keys and bundle file names (class-wide)
//   ResourceManager.cpp          package settings, Init, lists, packaged and raw files, optional downloads
//   ResourceManagerBundles.cpp   bundle loads (at once and spread over frames), references, unloads,
//                                gray materials
//
// Invariants:
//  - Every list entry that leaves a load has a key of exactly 32 lower-case hexadecimal digits and a
//    suffix without "/", "\" or "..", so a bundle file name made from it always stays below the
//    folder it is joined to. Entries that break this are dropped with an error at load, whatever the
//    list's source (package, data folder or content server).
//  - Dependencies are followed along one chain at a time; a chain that comes back to a key already
//    on it, or that grows deeper than kMaxDependencyDepth, is cut there with an error, so a bad list
//    can neither loop nor exhaust the stack.
//  - Main thread only, except that the update flow's workers read the lists, GetResourceFileName
//    and HasStreamingFile while the main thread leaves them alone. The class-wide strings are
//    written on the main thread only (the boot, the update flow's steps and scripts all run
//    there); work on other threads reads a Locations copy taken when it starts, never the strings.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/Singleton.h"
#include "base/DownloadFile.h"
#include "resources/DependentIndex.h"
#include "resources/FileSizeLimits.h"

namespace engine {
class AssetBundle;
class AssetBundleCreateRequest;
class Material;
class Object;
class Routine;
}  // namespace engine

namespace Base {

class AssertBundleAsyncLoader;
class NewResourceData;
class NewResourceDatas;
class ResourcePaths;

// A resource list parsed onto an arena of its own: freeing it releases the arena's few large
// blocks instead of every entry's map node and strings one by one.
struct ResourceListDeleter {
    void operator()(NewResourceDatas* list) const;
};
using ResourceListPtr = std::unique_ptr<NewResourceDatas, ResourceListDeleter>;

class ResourceManager : public Singleton<ResourceManager> {
public:
    // Reads the package settings (see LoadPackageSettings).
    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // ---- Class-wide values ----
    static inline float CodeVersion = 2.5f;
    static inline bool SUPPORT_MULTI_LANGUAGE = true;
    static inline bool IsLuaDebug = false;
    static inline bool IsTestPatch = false;
    static inline std::string StreamingRootPath = "/GameResources/";
    static inline std::string StreamingPath = "GameResources/";
    static inline std::string DataPath;  // persistent data folder + "/files/"
    static inline std::string ResourceUrl;
    static inline std::string ResourceUrl2;
    static inline std::string Language;

    // The folder and the content server URLs as they were when work for other threads began.
    struct Locations {
        std::string dataPath;
        std::string resourceUrl;
        std::string resourceUrl2;
    };
    // A copy of DataPath, ResourceUrl and ResourceUrl2 (main thread).
    static Locations CurrentLocations();

    // ---- Start-up ----
    // The packaged root from "root.txt", DataPath and the decode key from "info.dat" (a plain file
    // of that name below the working folder replaces the packaged one). Construction does this;
    // call it again after the package or the data folder changed.
    void LoadPackageSettings();
    // Loads the lists and checks the essential resources. False: the client cannot run (no list
    // could be read, or an essential resource is missing), InitFailure says why, and repair mode is
    // stored for the next start.
    bool Init();
    // Why the last Init failed; empty after one that succeeded.
    const std::string& InitFailure() const { return _initFailure; }
    void LoadStreamingResourceList();
    // The packaged list without a log line; read again only when the package or the expansion file
    // changed since (the boot reads it for the first scene before Init), and parsed again only when
    // its bytes differ from those parsed last time. False when there is none.
    bool ReadStreamingResourceList();
    void LoadResourceList();
    bool IsFixGameClient() const { return _isFixGameClient; }
    // The resources Init requires, in the order it checks them.
    static std::vector<std::string> EssentialResourceNames();
    bool HasDecodeKey() const { return !_decodeKey.empty(); }

    const NewResourceDatas* ResourceList() const { return _resourceList.get(); }
    const NewResourceDatas* StreamingResourceList() const { return _streamingResourceList.get(); }
    const ResourcePaths* StreamingResourcePaths() const { return _streamingResourcePaths.get(); }

    // The key of an asset name when the current list has it; empty otherwise.
    std::string GetResourceKey(std::string_view name) const;
    // Null when there is no current list or it lacks the key.
    const NewResourceData* GetResourceData(std::string_view key) const;
    // Keys of the bundles whose dependencies name `key`, in list order (views into the current
    // list, valid until it is loaded again); empty when none do. The reverse map behind them is
    // built by the first of these calls after each list load, on the main thread.
    std::vector<std::string_view> GetDependents(std::string_view key) const;
    bool HasDependents(std::string_view key) const;

    // ---- Packaged and raw files ----
    // Streaming path + file, from the expansion file when it holds it, else from the package; at
    // most maxSize bytes (a bigger file is refused, see AssetZip::FindFileStream).
    static std::unique_ptr<std::istream> GetStreamingFile(std::string_view file,
                                                          uint64_t maxSize = FileSizeLimits::kRawFile);
    // Why the packaged file was refused by an earlier read; empty when it was not.
    static std::string StreamingFileRefusal(std::string_view file);
    // With a key that "paths.ab" maps, the mapped name replaces `file`.
    static bool HasStreamingFile(std::string_view file, std::string_view key = {});
    // Replaces dirFile as a whole (a reader sees the old or the new file), creating its folder.
    // A packaged file over maxSize is refused and nothing is written.
    static bool CopyStreamingFile(std::string_view file, const std::string& dirFile,
                                  uint64_t maxSize = FileSizeLimits::kRawFile);
    // The packaged name of a key: the mapped name from "paths.ab", else the bundle file name.
    std::string GetStreamingName(std::string_view key, std::string_view suffix) const;
    // A raw resource's file: the downloaded copy (full path) unless it is missing or repair mode is
    // on, else its packaged name with isStreaming set. Empty for names without a key or records
    // without the Unpackage flag.
    std::string GetUnpackageResPath(std::string_view name, bool& isStreaming) const;

    // ---- Optional resources ----
    // Downloads that make the key's resource and its dependencies current; a dependency shared by
    // several branches is listed once per branch.
    std::vector<DownloadFile> GetOptionalNeedDownladList(std::string_view key) const;
    // Combined-file records (download type other than 0) take their URLs from `at`. Any thread.
    DownloadFile GetDownladFile(const std::string& url, const std::string& url2, const std::string& savePath,
                                const NewResourceData& data, const Locations& at) const;
    // Sets bit (level - 1) of the stored "RESOURCE_OPTIONAL_STATE" (not saved here).
    static void SetOptionalResourveLevel(int level);

    // ---- Bundles ----
    using BundlePtr = std::shared_ptr<engine::AssetBundle>;
    static constexpr int kMaxDependencyDepth = 64;

    BundlePtr LoadAssetBundle(const std::string& key, const std::string& root = {});
    BundlePtr LoadAssetBundleFile(const std::string& assetFile, bool isStreaming);
    std::shared_ptr<engine::AssetBundleCreateRequest> LoadAssetBundleFileAsync(const std::string& assetFile,
                                                                               bool isStreaming);
    // Routines: dependencies loaded at once with a frame's pause every 0.3 s, or each dependency
    // spread over frames with progress shares of `rate`.
    engine::Routine LoadAssetBundleAsync(std::string key, std::shared_ptr<AssertBundleAsyncLoader> loader);
    engine::Routine LoadAssetBundleAsync2(std::string key, std::shared_ptr<AssertBundleAsyncLoader> loader, float rate,
                                          std::string root);
    // The loaded, not destroyed bundle of a key, or null.
    BundlePtr GetLoadedAssetBundle(std::string_view key) const;
    void AddLoadedAssetBundle(const std::string& key, BundlePtr bundle);
    void ClearLoadedAssetBundles();
    void RemoveUnusedAssetBundles();
    static void UnloadUnusedAssets();
    size_t LoadedAssetBundleCount() const { return _loadedAssetBundles.size(); }
    // A scene load on its way keeps its bundle as if its instances lived already; every Add is
    // matched by one Remove.
    void AddPendingInstance(const std::string& key);
    void RemovePendingInstance(const std::string& key);

    // ---- References ----
    using ObjectPtr = std::shared_ptr<engine::Object>;
    void AddResourceReference(const std::string& key, const ObjectPtr& asset);
    void AddResourcesReference(const std::string& key, const std::vector<ObjectPtr>& assets);
    void AddInstanceReference(const std::string& key, const ObjectPtr& object);
    // True while an asset or an instance of the key lives; forgets a list whose entries are all gone.
    bool IsResourceReference(const std::string& key);
    // Live objects of the key's asset list: all, of exactly `type`, or assignable to T. Empty when
    // the key has no list.
    std::vector<ObjectPtr> GetReferenceResources(const std::string& key) const;
    std::vector<ObjectPtr> GetReferenceResources(const std::string& key, std::type_index type) const;
    ObjectPtr GetReferenceResource(const std::string& key, std::type_index type) const;
    template <class T>
    std::vector<std::shared_ptr<T>> GetReferenceResources(const std::string& key) const;
    template <class T>
    std::shared_ptr<T> GetReferenceResource(const std::string& key) const;

    // ---- Gray materials for disabled UI, loaded on first read ----
    static std::shared_ptr<engine::Material> UIMaterialGray();
    static std::shared_ptr<engine::Material> TextMaterialGray();
    static std::shared_ptr<engine::Material> SpriteMaterialGray();

    // ---- List file formats (class-wide) ----
    // Nothing (quietly) when the file does not exist; nothing (exception logged) when it cannot
    // be read or parsed. An empty file is a list without entries.
    static ResourceListPtr LoadResourceDatas(const std::string& path);
    static ResourceListPtr LoadResourceDatas(std::istream& stream);
    // The bytes LoadResourceDatas(path) parses, with its failures and messages.
    static std::optional<std::string> ReadResourceListFile(const std::string& path);
    // A list from its bytes; `source` names them in a failure's log line.
    static ResourceListPtr ParseResourceDatas(const std::string& bytes, std::string_view source);
    // Replaces the file as a whole (not synced). False (error logged) when it cannot be written.
    static bool SaveResourceDatas(const std::string& path, const NewResourceDatas& datas);
    // Replaces the data folder's "NewResourceList.ab" so that a reader sees either the old list or
    // the whole new one, and syncs it: the list is written beside it and moved over it.
    static bool SaveCurrentList(const std::string& dataFolder, const NewResourceDatas& datas);

    static std::unique_ptr<ResourcePaths> LoadResourcePaths(const std::string& path);
    static std::unique_ptr<ResourcePaths> LoadResourcePaths(std::istream& stream);

    // Key prefix folder, "/", key, then the suffix or ".ab" when it is empty: "0a/0a1b….ab".
    // Empty (error logged) for a key or suffix that would leave the folder.
    static std::string GetResourceFileName(std::string_view key, std::string_view suffix = {});

    // MD5 of the lower-cased asset name (UTF-8) as 32 lower-case hexadecimal digits. Whether the
    // key names a resource is up to the current list.
    static std::string ResourceKeyOf(std::string_view assetName);
    // Exactly 32 lower-case hexadecimal digits.
    static bool IsValidResourceKey(std::string_view key);
    // A suffix that keeps a bundle file name in its folder: no "/", "\", ".." or NUL.
    static bool IsSafeSuffix(std::string_view suffix);

    static constexpr std::string_view kDefaultRoot = "/GameResources/";
    struct PackagedRoot {
        std::string root;           // starts with "/", e.g. "/GameResources/"
        std::string streamingPath;  // the root without its first character, e.g. "GameResources/"
    };
    // The content of "root.txt": ASCII, trimmed, backslashes made "/", a leading "/" added when
    // missing. No trailing "/" is added.
    static PackagedRoot ParseRootText(std::string_view text);
    static PackagedRoot DefaultRoot();

private:
    // Observes without keeping alive; gone once destroyed or released.
    using RefList = std::vector<std::weak_ptr<engine::Object>>;
    // The file of a key's bundle: the downloaded copy unless it is missing or repair mode is on.
    std::string ResolveBundleFile(const std::string& key, const NewResourceData& data, bool& isStreaming) const;
    BundlePtr LoadAssetBundleChain(const std::string& key, const std::string& root,
                                   std::vector<std::string>& chain);
    engine::Routine LoadAssetBundleAsyncChain(std::string key, std::shared_ptr<AssertBundleAsyncLoader> loader,
                                              float rate, std::string root, std::vector<std::string> chain);
    void CollectDownloads(std::string_view key, const Locations& at, std::vector<std::string>& chain, size_t& budget,
                          std::vector<DownloadFile>& out) const;
    // exactType null: every live object.
    std::vector<ObjectPtr> LiveObjects(const std::string& key, const std::type_index* exactType) const;
    // The current list: shares the packaged list when the file holds the bytes it was parsed from.
    std::shared_ptr<const NewResourceDatas> LoadCurrentList(const std::string& path) const;
    // Replaces the current list with the packaged one, from the bytes read last when there are any.
    void CopyPackagedList(const std::string& target) const;
    // The packaged root and the stamps (device, inode, size, time) of the expansion file and the
    // package: what the packaged list is read from.
    static std::string PackagedListSource();
    // Bundle files that failed to load, with the stamp of the file they failed as (see
    // ResourceManagerBundles.cpp).
    bool FailedBefore(const std::string& assetFile, bool isStreaming) const;
    void RememberFailure(const std::string& assetFile, bool isStreaming);
    BundlePtr ReadBundleFile(const std::string& assetFile, bool isStreaming);
    // Records why Init fails, logs it and stores repair mode; false.
    bool FailInit(const std::string& why);

    // The two lists are never changed once loaded: when the current list's file holds the bytes
    // the packaged list was parsed from, both point at one parse.
    std::shared_ptr<const NewResourceDatas> _resourceList;
    std::shared_ptr<const NewResourceDatas> _streamingResourceList;
    std::string _streamingListBytes;   // what _streamingResourceList was parsed from
    std::string _streamingListSource;  // the files it was read from, as PackagedListSource gave them
    std::unique_ptr<ResourcePaths> _streamingResourcePaths;
    std::unordered_map<std::string, RefList> _resourceReferences;
    std::unordered_map<std::string, RefList> _instanceReferences;
    // Views into _resourceList's keys: dropped before the list goes, built again on first use.
    mutable DependentIndex _dependents;
    std::unordered_map<std::string, BundlePtr> _loadedAssetBundles;
    std::unordered_map<std::string, int> _pendingInstances;
    std::vector<uint8_t> _decodeKey;
    bool _isFixGameClient = false;
    std::string _initFailure;
    std::unordered_map<std::string, std::string> _failedBundleFiles;  // file -> stamp
};

template <class T>
std::vector<std::shared_ptr<T>> ResourceManager::GetReferenceResources(const std::string& key) const {
    std::vector<std::shared_ptr<T>> out;
    for (const ObjectPtr& obj : GetReferenceResources(key)) {
        if (auto typed = std::dynamic_pointer_cast<T>(obj)) out.push_back(std::move(typed));
    }
    return out;
}

template <class T>
std::shared_ptr<T> ResourceManager::GetReferenceResource(const std::string& key) const {
    for (const ObjectPtr& obj : GetReferenceResources(key)) {
        if (auto typed = std::dynamic_pointer_cast<T>(obj)) return typed;
    }
    return nullptr;
}

}  // namespace Base
