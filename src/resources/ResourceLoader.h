#pragma once
// ResourceLoader: loads game assets by name for scripts and host components.
//
// A name is an asset path below "Assets/GameResources/" ("UI/Install/UI-Default_Gray.mat"). The
// loader finds the name's key, has the resource manager load the bundle with its dependencies,
// takes the asset out and records a weak reference to it, so that the bundle stays loaded while
// the asset lives. Types are the engine's asset type names (engine::AssetTypeName<T>()); an empty
// name or "Object" takes any type.
//
// Invariant: at most one asynchronous load is between loading its bundles and delivering its
// asset (IsAsyncLoading); the others wait a frame at a time, and the resource manager unloads
// nothing meanwhile. The flag is cleared on every way out, a routine stopped half-way included.
// Main thread only.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/AssetType.h"

namespace engine {
class Object;
class Routine;
}  // namespace engine

namespace Base {

class ResourceLoader {
public:
    ResourceLoader() = delete;

    using ObjectPtr = std::shared_ptr<engine::Object>;
    // Receives null on failure.
    using Callback = std::function<void(ObjectPtr)>;

    static ObjectPtr Load(std::string_view path, std::string_view type);
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path);
    // As Load<T>, also giving the resource key (empty when the name has none).
    template <class T>
    static std::shared_ptr<T> LoadAtlas(std::string_view path, std::string& key);

    // Every asset of the name's bundle (of the type); nothing without a key or a bundle.
    static std::optional<std::vector<ObjectPtr>> LoadAll(std::string_view path, std::string_view type = {});
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> LoadAll(std::string_view path);

    // Starts LoadResAsync on the resource system's routine host (ResourceRoutines).
    static void LoadAsync(std::string path, std::string type, Callback callback);
    static engine::Routine LoadResAsync(std::string path, std::string type, Callback callback);
    static bool IsAsyncLoading() { return isAsyncLoading; }

    // A raw (Unpackage) resource: the downloaded copy, else the packaged one. The caller owns the
    // stream. Nothing when the name is no raw resource or its file is missing. A packaged file, and
    // the buffer form's bytes, are refused past the limit of the file's kind (FileSizeLimits: the
    // script and data archives, any other raw file).
    static std::unique_ptr<std::istream> LoadUnpackageResStream(std::string_view path);
    static std::optional<std::vector<uint8_t>> LoadUnpackageResBuffer(std::string_view path);

    static constexpr std::string_view kAssetRoot = "Assets/GameResources/";

private:
    static std::string KeyOf(std::string_view path);
    static inline bool isAsyncLoading = false;
};

template <class T>
std::shared_ptr<T> ResourceLoader::Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path, engine::AssetTypeName<T>()));
}

template <class T>
std::shared_ptr<T> ResourceLoader::LoadAtlas(std::string_view path, std::string& key) {
    key = KeyOf(path);
    return Load<T>(path);
}

template <class T>
std::optional<std::vector<std::shared_ptr<T>>> ResourceLoader::LoadAll(std::string_view path) {
    auto all = LoadAll(path, engine::AssetTypeName<T>());
    if (!all) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    for (const ObjectPtr& obj : *all) {
        if (auto typed = std::dynamic_pointer_cast<T>(obj)) out.push_back(std::move(typed));
    }
    return out;
}

}  // namespace Base
