// ResourceManager: bundle loads, references and unloads, gray materials.
//
// A bundle's file is the downloaded copy in the data folder unless it is missing or repair mode
// is on; then it is the packaged copy, read whole and deciphered when the package carries a decode
// key, else loaded straight out of the expansion file or the package by path. A packaged load that
// fails is tried once more as a plain path of the same name.
//
// A bundle file that failed to load is not read again while it stays the same file (same inode,
// size and time; for a packaged file, the same package and expansion file): the first failure
// logged what is wrong with it, and every later read would only say it again.
//
// Unloading keeps a bundle while assets or instances taken from it live, or while a bundle that
// depends on it is loaded; so a chain of dependencies is released one link per pass.

#include <algorithm>
#include <istream>
#include <optional>
#include <vector>

#include "log/Debugger.h"
#include "net/Rc4.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Resources.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/engine/scene/Routine.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/GoogleObbPath.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceFiles.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"

namespace Base {
namespace {

constexpr engine::Ticks kYieldInterval = 3 * engine::kTicksPerSecond / 10;  // 0.3 s

bool OnChain(const std::vector<std::string>& chain, const std::string& key) {
    return std::find(chain.begin(), chain.end(), key) != chain.end();
}

// Whether a dependency may be followed from the end of `chain`; logs why not.
bool MayFollow(const std::vector<std::string>& chain, const std::string& dependency) {
    if (OnChain(chain, dependency)) {
        Debugger::LogError("Resource " + chain.back() + " depends on " + dependency +
                           ", which depends on it: dependency cycle cut");
        return false;
    }
    if (chain.size() >= static_cast<size_t>(ResourceManager::kMaxDependencyDepth)) {
        Debugger::LogError("Resource " + chain.back() + ": dependencies nested too deep, cut at " + dependency);
        return false;
    }
    return true;
}

void LogPackagedReadFailure(const std::string& file) {
    Debugger::LogError("The file : " + file + " could not be read from the package, trying it as a plain file");
}

// The path that names a packaged file for the engine: inside the expansion file when it holds
// the file, else inside the package.
std::string PackagedPath(const std::string& file) {
    const std::string name = ResourceManager::StreamingPath + file;
    if (ObbAssetLoad::ExistsFile(name)) return GoogleObbPath::GetMainObbPath() + "/" + name;
    return engine::Application::packagePath() + "!assets/" + name;
}

// A packaged bundle's bytes, read once into the buffer the bundle will keep and deciphered there
// in place; nothing (logged) when the package cannot give them.
std::optional<std::vector<uint8_t>> ReadDeciphered(const std::string& file, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!engine::ZipArchive::ReadPath(PackagedPath(file), 0, engine::AssetBundle::kMaxBundleSize, bytes, &error)) {
        Debugger::LogError("Reading packaged bundle " + file + " failed: " + error);
        return std::nullopt;
    }
    uint8_t* out = nullptr;
    Rc4::rc4_go(out, bytes.data(), bytes.size(), key.data(), key.size(), 1);
    return bytes;
}

bool IsLive(const std::weak_ptr<engine::Object>& ref) { return !engine::IsNullOrDestroyed(ref); }

// What a bundle file's content depends on: the file itself, or the archives a packaged one is in.
std::string FileStamp(const std::string& file, bool isStreaming) {
    using ResourceFiles::StampOf;
    if (!isStreaming) return StampOf(file);
    return StampOf(engine::Application::packagePath()) + "|" + StampOf(GoogleObbPath::GetMainObbPath()) + "|" +
           StampOf(file);
}

}  // namespace

std::string ResourceManager::ResolveBundleFile(const std::string& key, const NewResourceData& data,
                                               bool& isStreaming) const {
    isStreaming = false;
    const std::string fileName = GetResourceFileName(key, data.suffix());
    if (fileName.empty()) return {};
    const std::string local = DataPath + fileName;
    if (!_isFixGameClient && ResourceFiles::Exists(local)) return local;
    isStreaming = true;
    return GetStreamingName(key, data.suffix());
}

// ---- Loads at once ----

ResourceManager::BundlePtr ResourceManager::LoadAssetBundle(const std::string& key, const std::string& root) {
    std::vector<std::string> chain;
    return LoadAssetBundleChain(key, root, chain);
}

ResourceManager::BundlePtr ResourceManager::LoadAssetBundleChain(const std::string& key, const std::string& root,
                                                                 std::vector<std::string>& chain) {
    const NewResourceData* data = GetResourceData(key);
    if (!data) return nullptr;
    if (BundlePtr loaded = GetLoadedAssetBundle(key)) return loaded;

    const std::string& childRoot = root.empty() ? key : root;
    chain.push_back(key);
    for (const std::string& dependency : data->depends()) {
        // A dependency that fails is logged by its own load and does not stop this one.
        if (MayFollow(chain, dependency)) LoadAssetBundleChain(dependency, childRoot, chain);
    }
    chain.pop_back();

    bool isStreaming = false;
    const std::string file = ResolveBundleFile(key, *data, isStreaming);
    BundlePtr bundle = file.empty() ? nullptr : LoadAssetBundleFile(file, isStreaming);
    if (bundle) {
        AddLoadedAssetBundle(key, bundle);
    } else {
        Debugger::LogError("Load AssetBundle : " + key + " fail!");
        Debugger::LogError("Resource path : " + data->path());
    }
    return bundle;
}

bool ResourceManager::FailedBefore(const std::string& assetFile, bool isStreaming) const {
    const auto found = _failedBundleFiles.find(assetFile);
    return found != _failedBundleFiles.end() && found->second == FileStamp(assetFile, isStreaming);
}

void ResourceManager::RememberFailure(const std::string& assetFile, bool isStreaming) {
    _failedBundleFiles[assetFile] = FileStamp(assetFile, isStreaming);
}

ResourceManager::BundlePtr ResourceManager::LoadAssetBundleFile(const std::string& assetFile, bool isStreaming) {
    if (FailedBefore(assetFile, isStreaming)) return nullptr;
    BundlePtr bundle = ReadBundleFile(assetFile, isStreaming);
    if (!bundle) RememberFailure(assetFile, isStreaming);
    return bundle;
}

ResourceManager::BundlePtr ResourceManager::ReadBundleFile(const std::string& assetFile, bool isStreaming) {
    if (isStreaming) {
        BundlePtr bundle;
        try {
            if (!_decodeKey.empty()) {
                if (auto bytes = ReadDeciphered(assetFile, _decodeKey)) {
                    bundle = engine::AssetBundle::LoadFromMemory(std::move(*bytes));
                }
            } else {
                bundle = engine::AssetBundle::LoadFromFile(PackagedPath(assetFile));
            }
        } catch (const std::exception& e) {
            Debugger::LogException("Loading packaged bundle " + assetFile + " failed: " + e.what());
        }
        if (bundle) return bundle;
        LogPackagedReadFailure(assetFile);
    }
    if (!ResourceFiles::Exists(assetFile)) {
        Debugger::Log("The file : " + assetFile + " not exist!!");
        return nullptr;
    }
    BundlePtr bundle;
    try {
        bundle = engine::AssetBundle::LoadFromFile(assetFile);
    } catch (const std::exception& e) {
        Debugger::LogException("Loading bundle " + assetFile + " failed: " + e.what());
    }
    if (!bundle) Debugger::LogError("The file : " + assetFile + " error!!");
    return bundle;
}

std::shared_ptr<engine::AssetBundleCreateRequest> ResourceManager::LoadAssetBundleFileAsync(const std::string& assetFile,
                                                                                           bool isStreaming) {
    if (FailedBefore(assetFile, isStreaming)) return nullptr;
    if (isStreaming) {
        std::shared_ptr<engine::AssetBundleCreateRequest> request;
        try {
            if (!_decodeKey.empty()) {
                if (auto bytes = ReadDeciphered(assetFile, _decodeKey)) {
                    request = engine::AssetBundle::LoadFromMemoryAsync(std::move(*bytes));
                }
            } else {
                request = engine::AssetBundle::LoadFromFileAsync(PackagedPath(assetFile));
            }
        } catch (const std::exception& e) {
            Debugger::LogException("Loading packaged bundle " + assetFile + " failed: " + e.what());
        }
        if (request) return request;
        LogPackagedReadFailure(assetFile);
    }
    if (!ResourceFiles::Exists(assetFile)) {
        Debugger::Log("The file : " + assetFile + " not exist!!");
        return nullptr;
    }
    std::shared_ptr<engine::AssetBundleCreateRequest> request;
    try {
        request = engine::AssetBundle::LoadFromFileAsync(assetFile);
    } catch (const std::exception& e) {
        Debugger::LogException("Loading bundle " + assetFile + " failed: " + e.what());
    }
    if (!request) Debugger::LogError("The file : " + assetFile + " error!!");
    return request;
}

// ---- Loads spread over frames ----

engine::Routine ResourceManager::LoadAssetBundleAsync(std::string key, std::shared_ptr<AssertBundleAsyncLoader> loader) {
    loader->progress = 0.0f;
    const NewResourceData* data = GetResourceData(key);
    if (!data) co_return;
    if (BundlePtr loaded = GetLoadedAssetBundle(key)) {
        loader->assetBundle = loaded;
        co_return;
    }
    // Copied: the list may be replaced while this routine waits.
    const std::vector<std::string> depends(data->depends().begin(), data->depends().end());
    const float childRate = 1.0f / static_cast<float>(depends.size() + 1);
    std::vector<std::string> chain{key};
    int count = 0;
    for (const std::string& dependency : depends) {
        if (MayFollow(chain, dependency)) LoadAssetBundleChain(dependency, key, chain);
        ++count;
        loader->progress = childRate * static_cast<float>(count);
        const engine::Ticks now = engine::Clock::Instance().Now();
        if (now - loader->lastUpdateTime > kYieldInterval) {
            loader->lastUpdateTime = now;
            co_await engine::NextFrame{};
        }
    }
    if (BundlePtr loaded = GetLoadedAssetBundle(key)) {
        loader->assetBundle = loaded;
        co_return;
    }
    data = GetResourceData(key);
    if (data) {
        bool isStreaming = false;
        const std::string file = ResolveBundleFile(key, *data, isStreaming);
        BundlePtr bundle = file.empty() ? nullptr : LoadAssetBundleFile(file, isStreaming);
        if (bundle) {
            AddLoadedAssetBundle(key, bundle);
            loader->assetBundle = bundle;
        } else {
            Debugger::LogError("Load AssetBundle : " + key + " fail! 2");
            Debugger::LogError("Resource path : " + data->path());
        }
    }
    loader->progress = 1.0f;
}

engine::Routine ResourceManager::LoadAssetBundleAsync2(std::string key, std::shared_ptr<AssertBundleAsyncLoader> loader,
                                                       float rate, std::string root) {
    return LoadAssetBundleAsyncChain(std::move(key), std::move(loader), rate, std::move(root), {});
}

engine::Routine ResourceManager::LoadAssetBundleAsyncChain(std::string key,
                                                           std::shared_ptr<AssertBundleAsyncLoader> loader, float rate,
                                                           std::string root, std::vector<std::string> chain) {
    const float start = loader->progress;
    const NewResourceData* data = GetResourceData(key);
    if (!data) co_return;
    if (root.empty()) root = key;
    if (BundlePtr loaded = GetLoadedAssetBundle(key)) {
        loader->assetBundle = loaded;
        co_return;
    }
    // Copied: the list may be replaced while this routine waits.
    const std::vector<std::string> depends(data->depends().begin(), data->depends().end());
    const std::string recordPath = data->path();
    bool isStreaming = false;
    const std::string file = ResolveBundleFile(key, *data, isStreaming);

    const float childRate = rate / static_cast<float>(depends.size() + 1);
    chain.push_back(key);
    for (size_t i = 0; i < depends.size(); ++i) {
        if (MayFollow(chain, depends[i])) {
            co_await LoadAssetBundleAsyncChain(depends[i], loader, childRate, key, chain);
        }
        loader->progress = start + rate * childRate * static_cast<float>(i + 1);
    }
    if (BundlePtr loaded = GetLoadedAssetBundle(key)) {
        loader->assetBundle = loaded;
        co_return;
    }

    auto request = file.empty() ? nullptr : LoadAssetBundleFileAsync(file, isStreaming);
    if (request) {
        while (!request->isDone()) co_await engine::NextFrame{};
    }
    BundlePtr bundle = request ? request->assetBundle() : nullptr;
    if (bundle) {
        AddLoadedAssetBundle(key, bundle);
        loader->assetBundle = bundle;
    } else if (BundlePtr other = GetLoadedAssetBundle(key)) {
        // Another load of the same key finished first; the engine refused this duplicate.
        loader->assetBundle = other;
    } else {
        if (request && !file.empty()) RememberFailure(file, isStreaming);
        Debugger::LogError("Load AssetBundle : " + key + " fail! 2");
        Debugger::LogError("Resource path : " + recordPath);
    }
    loader->progress = start + rate;
}

// ---- Loaded bundles ----

ResourceManager::BundlePtr ResourceManager::GetLoadedAssetBundle(std::string_view key) const {
    const auto found = _loadedAssetBundles.find(std::string(key));
    if (found == _loadedAssetBundles.end() || engine::IsNullOrDestroyed(found->second)) return nullptr;
    return found->second;
}

void ResourceManager::AddLoadedAssetBundle(const std::string& key, BundlePtr bundle) {
    if (!bundle) return;
    _loadedAssetBundles[key] = std::move(bundle);
}

void ResourceManager::ClearLoadedAssetBundles() {
    for (auto& [key, bundle] : _loadedAssetBundles) {
        if (!engine::IsNullOrDestroyed(bundle)) bundle->Unload(false);
    }
    _loadedAssetBundles.clear();
}

void ResourceManager::RemoveUnusedAssetBundles() {
    if (ResourceLoader::IsAsyncLoading()) return;
    // Decided in one pass over the bundles loaded now; unloaded afterwards.
    std::vector<std::string> unused;
    for (const auto& [key, bundle] : _loadedAssetBundles) {
        if (IsResourceReference(key) || _pendingInstances.contains(key)) continue;
        const auto dependents = GetDependents(key);
        const bool dependentLoaded = std::any_of(dependents.begin(), dependents.end(), [this](std::string_view k) {
            return GetLoadedAssetBundle(k) != nullptr;
        });
        if (!dependentLoaded) unused.push_back(key);
    }
    for (const std::string& key : unused) {
        const auto found = _loadedAssetBundles.find(key);
        if (!engine::IsNullOrDestroyed(found->second)) found->second->Unload(false);
        _loadedAssetBundles.erase(found);
    }
}

void ResourceManager::UnloadUnusedAssets() {
    // Released now rather than at the next frame: the pass below must see which assets went.
    engine::Resources::ReleaseUnusedAssetsNow();
    Instance().RemoveUnusedAssetBundles();
    engine::GC::Collect();
}

void ResourceManager::AddPendingInstance(const std::string& key) { ++_pendingInstances[key]; }

void ResourceManager::RemovePendingInstance(const std::string& key) {
    const auto found = _pendingInstances.find(key);
    if (found != _pendingInstances.end() && --found->second <= 0) _pendingInstances.erase(found);
}

// ---- References ----

void ResourceManager::AddResourceReference(const std::string& key, const ObjectPtr& asset) {
    if (!asset) return;
    RefList& refs = _resourceReferences[key];
    // The same asset loaded again adds nothing: the list would otherwise grow with every load.
    for (const auto& ref : refs) {
        if (ref.lock() == asset) return;
    }
    refs.emplace_back(asset);
}

void ResourceManager::AddResourcesReference(const std::string& key, const std::vector<ObjectPtr>& assets) {
    for (const ObjectPtr& asset : assets) AddResourceReference(key, asset);
}

void ResourceManager::AddInstanceReference(const std::string& key, const ObjectPtr& object) {
    if (!object) return;
    RefList& refs = _instanceReferences[key];
    for (const auto& ref : refs) {
        if (ref.lock() == object) return;
    }
    refs.emplace_back(object);
}

bool ResourceManager::IsResourceReference(const std::string& key) {
    for (auto* map : {&_resourceReferences, &_instanceReferences}) {
        const auto found = map->find(key);
        if (found == map->end()) continue;
        if (std::any_of(found->second.begin(), found->second.end(), IsLive)) return true;
        map->erase(found);
    }
    return false;
}

std::vector<ResourceManager::ObjectPtr> ResourceManager::LiveObjects(const std::string& key,
                                                                     const std::type_index* exactType) const {
    std::vector<ObjectPtr> out;
    const auto found = _resourceReferences.find(key);
    if (found == _resourceReferences.end()) return out;
    for (const auto& ref : found->second) {
        ObjectPtr obj = ref.lock();
        if (engine::IsNullOrDestroyed(obj)) continue;
        if (exactType && std::type_index(typeid(*obj)) != *exactType) continue;
        out.push_back(std::move(obj));
    }
    return out;
}

std::vector<ResourceManager::ObjectPtr> ResourceManager::GetReferenceResources(const std::string& key) const {
    return LiveObjects(key, nullptr);
}

std::vector<ResourceManager::ObjectPtr> ResourceManager::GetReferenceResources(const std::string& key,
                                                                               std::type_index type) const {
    return LiveObjects(key, &type);
}

ResourceManager::ObjectPtr ResourceManager::GetReferenceResource(const std::string& key, std::type_index type) const {
    auto all = LiveObjects(key, &type);
    return all.empty() ? nullptr : all.front();
}

// ---- Gray materials ----

namespace {

std::shared_ptr<engine::Material> CachedMaterial(std::shared_ptr<engine::Material>& cache, std::string_view name) {
    if (engine::IsNullOrDestroyed(cache)) cache = ResourceLoader::Load<engine::Material>(name);
    return cache;
}

}  // namespace

std::shared_ptr<engine::Material> ResourceManager::UIMaterialGray() {
    static auto* cache = new std::shared_ptr<engine::Material>;  // outlives static destruction, like the manager
    return CachedMaterial(*cache, "UI/Install/UI-Default_Gray.mat");
}

std::shared_ptr<engine::Material> ResourceManager::TextMaterialGray() {
    static auto* cache = new std::shared_ptr<engine::Material>;
    return CachedMaterial(*cache, "UI/Install/UI-Default_Gray.mat");
}

std::shared_ptr<engine::Material> ResourceManager::SpriteMaterialGray() {
    static auto* cache = new std::shared_ptr<engine::Material>;
    return CachedMaterial(*cache, "UI/Install/Sprites-Default_Gray.mat");
}

}  // namespace Base
