#pragma once
// Asset bundles: zip archives of named, typed assets with an index entry "bundle.json":
//   {"format": 1, "name": "ui/launch",
//    "assets": [{"name": "Assets/GameResources/UI/Install/LaunchWindow.prefab", "type": "GameObject",
//                "entry": "GameObject/Assets/GameResources/UI/Install/LaunchWindow.prefab", "meta": {}}]}
// Types: TextAsset, Texture2D, Sprite, Material, Font, Mesh, AnimationClip,
// RuntimeAnimatorController, AnimatorOverrideController, GameObject (templates) and Scene. Two
// assets may share a name when their types differ (a picture's texture and its sprite). Entry
// formats are AssetBundleBuilder's (see there).
//
// Names: looked up ignoring case, by full name, by the name below "Assets/GameResources/", and by
// either without its extension, in that order; a form that names two different assets (of the
// requested type) finds nothing and says so. A type of "" or "Object" takes any asset; "Texture"
// means Texture2D; "RuntimeAnimatorController" includes override controllers.
//
// Loading checks the whole archive up front: a corrupt zip, a missing or bad index, an index that
// names a missing or unsafe entry, an entry over the size cap or a JSON entry that does not parse
// fail the load (logged, null). Entry bytes are read into memory then; assets are decoded on the
// first LoadAsset and kept, so a second LoadAsset gives the same object. References between
// assets (a sprite's texture, a material's textures, a template's asset fields) are resolved
// through this bundle first and then the other loaded bundles.
//
// A bundle stays loaded until Unload: Unload(false) lets the assets already taken live on and
// usable, Unload(true) destroys them too. Loading a file (or a bundle of the same index name)
// that is loaded already is an error. Bundles holding scenes are streamed scene bundles: their
// scenes load through SceneManager, not LoadAsset.
//
// Async loads read and check the archive on a worker thread (progress is the share of bytes
// read and entries checked) and finish on the main thread's next queue drain: isDone() is never
// true before a frame has run. Everything else is main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/AssetType.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/core/Object.h"

namespace engine {

class AssetBundle;
struct BundleData;
struct ObjectTree;

class AssetBundleCreateRequest : public AsyncOperation {
public:
    // The loaded bundle once done; null before, and after a failed load.
    const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }

private:
    friend class AssetBundle;
    std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
public:
    // The asset (or the first of all assets); reading it before the request is done finishes the
    // load at once.
    std::shared_ptr<Object> asset();
    std::vector<std::shared_ptr<Object>> allAssets();

private:
    friend class AssetBundle;
    void Finish();
    std::weak_ptr<AssetBundle> bundle_;
    std::string name_;
    std::string type_;
    bool all_ = false;
    std::vector<std::shared_ptr<Object>> assets_;
};

class AssetBundle : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kIndexEntry = "bundle.json";
    static constexpr int kFormat = 1;
    static constexpr std::string_view kAssetRoot = "Assets/GameResources/";
    static constexpr std::string_view kTemplateExtension = ".prefab";
    static constexpr std::string_view kSceneExtension = ".scene";
    // One entry's and one bundle's bytes at most; larger claims are refused before reading.
    static constexpr uint64_t kMaxEntrySize = uint64_t{256} << 20;
    static constexpr uint64_t kMaxBundleSize = uint64_t{1} << 30;

    // `path` may name a plain file (read from `offset` on), or a file inside the package or the
    // expansion file ("archive!entry" or "archive/entry", see ZipArchive::ReadPath). A non-zero
    // crc must equal the CRC-32 of the bytes loaded. Null (logged) on any failure.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, uint32_t crc = 0, uint64_t offset = 0);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::span<const uint8_t> bytes, uint32_t crc = 0);
    // The same, keeping the given buffer instead of a copy of it.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t>&& bytes, uint32_t crc = 0);
    // Null (logged) when the file is loaded already; a missing or bad file gives a request that
    // finishes with no bundle (logged).
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path, uint32_t crc = 0,
                                                                       uint64_t offset = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<uint8_t> bytes, uint32_t crc = 0);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);
    // The first loaded bundle that holds the asset, asked for it; null when none does.
    static std::shared_ptr<Object> FindLoadedAsset(std::string_view name, std::string_view type = {});

    AssetBundle(std::unique_ptr<BundleData> data, std::string identity, PassKey);
    ~AssetBundle() override;

    // Null (logged when the bundle has no such asset or it cannot be decoded).
    std::shared_ptr<Object> LoadAsset(std::string_view name, std::string_view type = {});
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        return std::dynamic_pointer_cast<T>(LoadAsset(name, AssetTypeName<T>()));
    }
    // Finishes at the next frame (or when its asset is read).
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, std::string_view type = {});
    // Every asset of the type (any type for ""), scenes excepted, in index order.
    std::vector<std::shared_ptr<Object>> LoadAllAssets(std::string_view type = {});
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(std::string_view type = {});

    // Full names as packed, sorted, each once; scenes excepted.
    std::vector<std::string> GetAllAssetNames() const;
    std::vector<std::string> GetAllScenePaths() const;
    bool Contains(std::string_view name) const;
    bool isStreamedSceneAssetBundle() const;
    // The name the index gives the bundle (may be empty).
    const std::string& bundleName() const;

    void Unload(bool unloadAllLoadedObjects);

protected:
    void OnDestroyObject() override;

private:
    friend class SceneManager;
    friend class Resources;
    struct Cache;
    std::shared_ptr<Object> LoadAt(size_t index);
    // Index of the asset `name` names (of the type), or -1; logs ambiguity.
    long Lookup(std::string_view name, std::string_view type, bool scenes) const;
    std::shared_ptr<Object> Resolve(const std::string& name, const std::string& type);
    // A scene's tree with its asset references resolved; null (logged) when it is not here.
    std::shared_ptr<ObjectTree> PrepareScene(std::string_view name, std::string* sceneName);
    static std::shared_ptr<AssetBundle> FindSceneBundle(std::string_view name);
    // Drops cached assets nothing else holds, until none is left; how many went.
    static int ReleaseUnusedAssets();
    static std::shared_ptr<AssetBundle> Publish(std::unique_ptr<BundleData> data, const std::string& identity);

    std::unique_ptr<BundleData> data_;
    std::unique_ptr<Cache> cache_;
    std::string identity_;
    bool unloadAll_ = false;
};

}  // namespace engine
