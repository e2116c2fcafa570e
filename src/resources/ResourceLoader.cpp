/*
 * Resolves asset names to keys through ResourceManager, then takes the objects out of the bundle
 * each key stands for. Immediate loads run straight through and never look at the loading flag;
 * routine loads queue on it, so one of them at a time holds it across its suspensions. Assets
 * found either way are registered under their key before the caller sees them. Raw resources
 * bypass bundles: their path resolves to a packaged stream or a file on disk, which the buffer
 * form drains into memory.
 */
#include "resources/ResourceLoader.h"

#include <fstream>
#include <istream>

#include "log/Debugger.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/scene/Routine.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/FileSizeLimits.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceFiles.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"

namespace Base {
namespace {

// Joined without a separator because kAssetRoot ends in "/": "UI/a.mat" gives
// "Assets/GameResources/UI/a.mat".
std::string AssetName(std::string_view path) {
    std::string name(ResourceLoader::kAssetRoot);
    name.append(path);
    return name;
}

// The packed script and data archives may be larger than the other raw files' limit allows for a
// sound or a table, but not as large as any raw file.
uint64_t SizeLimitOf(std::string_view path) {
    // Matched by ending and case-sensitively, so whatever precedes "Install/" in the path does not
    // matter.
    for (std::string_view archive : {"Install/Unpackage/Lua.bin", "Install/Unpackage/Data.bin"}) {
        if (path.ends_with(archive)) return FileSizeLimits::kScriptArchive;
    }
    return FileSizeLimits::kRawFile;
}

void LogUnpackage(std::string_view path) {
    Debugger::LogError("The source : " + std::string(path) + " is Unpackage resource!");
}

// Holds the one-at-a-time flag for a routine and gives it back when the routine is done with it,
// or when the routine is torn down before that.
class AsyncLoadingFlag {
public:
    // Only binds the flag. A routine still waiting its turn owns nothing yet, so tearing it down
    // must not clear the flag another routine holds.
    explicit AsyncLoadingFlag(bool& flag) : flag_(flag) {}
    AsyncLoadingFlag(const AsyncLoadingFlag&) = delete;
    AsyncLoadingFlag& operator=(const AsyncLoadingFlag&) = delete;
    ~AsyncLoadingFlag() { Release(); }
    // Does not test the flag; the caller must have seen it false with no suspension in between.
    void Acquire() {
        flag_ = true;
        held_ = true;
    }
    // Safe to repeat: after an early release the destructor finds held_ false and leaves the flag
    // alone, even if another routine has taken it since.
    void Release() {
        if (held_) flag_ = false;
        held_ = false;
    }

private:
    bool& flag_;
    bool held_ = false;
};

}  // namespace

// Defined here so that the LoadAtlas template in the header can get a key without including
// ResourceManager.h.
std::string ResourceLoader::KeyOf(std::string_view path) { return ResourceManager::Instance().GetResourceKey(path); }

ResourceLoader::ObjectPtr ResourceLoader::Load(std::string_view path, std::string_view type) {
    ResourceManager& manager = ResourceManager::Instance();
    const std::string key = manager.GetResourceKey(path);
    if (key.empty()) return nullptr;
    const auto bundle = manager.LoadAssetBundle(key, {});
    if (!bundle) return nullptr;
    ObjectPtr asset = bundle->LoadAsset(AssetName(path), type);
    // Registered while the local bundle pointer is still in scope; a null asset leaves no
    // reference behind.
    if (asset) manager.AddResourceReference(key, asset);
    return asset;
}

std::optional<std::vector<ResourceLoader::ObjectPtr>> ResourceLoader::LoadAll(std::string_view path,
                                                                               std::string_view type) {
    ResourceManager& manager = ResourceManager::Instance();
    const std::string key = manager.GetResourceKey(path);
    if (key.empty()) return std::nullopt;
    const auto bundle = manager.LoadAssetBundle(key, {});
    if (!bundle) return std::nullopt;
    // An empty vector means the bundle loaded but held nothing of this type, unlike nullopt, which
    // means no key or no bundle.
    std::vector<ObjectPtr> assets = bundle->LoadAllAssets(type);
    if (!assets.empty()) manager.AddResourcesReference(key, assets);
    return assets;
}

void ResourceLoader::LoadAsync(std::string path, std::string type, Callback callback) {
    ResourceRoutines::Start(LoadResAsync(std::move(path), std::move(type), std::move(callback)));
}

// Parameters are taken by value because the coroutine frame must own them: a reference could
// dangle once the routine suspends.
engine::Routine ResourceLoader::LoadResAsync(std::string path, std::string type, Callback callback) {
    ResourceManager& manager = ResourceManager::Instance();
    AsyncLoadingFlag flag(isAsyncLoading);
    const std::string key = manager.GetResourceKey(path);
    if (!key.empty()) {
        if (NewResourceDataExtension::IsUnpackage(*manager.GetResourceData(key))) {
            LogUnpackage(path);
            if (callback) callback(nullptr);
            co_return;
        }
        while (isAsyncLoading) co_await engine::NextFrame{};
        // Nothing suspends between the wait loop's last test and this line, so on the main thread
        // two waiting routines cannot both get through.
        flag.Acquire();
        auto loader = std::make_shared<AssertBundleAsyncLoader>();
        co_await manager.LoadAssetBundleAsync2(key, loader, 1.0f, {});
        loader->progress = 1.0f;
        if (loader->assetBundle) {
            auto request = loader->assetBundle->LoadAssetAsync(AssetName(path), type);
            if (!request->isDone()) co_await engine::NextFrame{};
            ObjectPtr asset = request->asset();
            if (asset) manager.AddResourceReference(key, asset);
            // The flag is still held here, so IsAsyncLoading() is true inside the callback; should
            // it throw, the destructor gives the flag back.
            if (callback) callback(asset);
            flag.Release();
            co_return;
        }
        flag.Release();
    }
    if (path.find("Unpackage") != std::string::npos) {
        LogUnpackage(path);
        if (callback) callback(nullptr);
    }
}

std::unique_ptr<std::istream> ResourceLoader::LoadUnpackageResStream(std::string_view path) {
    bool isStreaming = false;
    const std::string file = ResourceManager::Instance().GetUnpackageResPath(path, isStreaming);
    if (file.empty()) return nullptr;
    if (isStreaming) return ResourceManager::GetStreamingFile(file, SizeLimitOf(path));
    // A missing file returns null quietly; only one that exists but cannot be opened is logged.
    if (!ResourceFiles::Exists(file)) return nullptr;
    auto stream = std::make_unique<std::ifstream>(file, std::ios::binary);
    if (!*stream) {
        Debugger::LogException("Opening " + file + " failed");
        return nullptr;
    }
    return stream;
}

std::optional<std::vector<uint8_t>> ResourceLoader::LoadUnpackageResBuffer(std::string_view path) {
    auto stream = LoadUnpackageResStream(path);
    if (!stream) return std::nullopt;
    // The limit matters here for a copy on disk, whose stream was opened without one. An empty
    // file gives an empty buffer, not nullopt.
    auto bytes = ResourceFiles::ReadWhole(*stream, std::string(path), SizeLimitOf(path));
    if (!bytes) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace Base
