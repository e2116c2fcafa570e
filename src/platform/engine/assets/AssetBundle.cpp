// Asset bundles: the registry of loaded bundles, name look-up, and decoding assets from their
// entries on first use.
//
//   LoadFromFile / LoadFromMemory ... ZipArchive::ReadPath + ParseBundle (BundleData.cpp) + Publish
//   *Async .......................... the same on a worker thread, Publish on the main thread
//   LoadAsset ....................... Lookup -> LoadAt -> the type's decoder (AssetTypes.h), references through Resolve
//   Unload / Destroy ................ OnDestroyObject: leave the registry, drop or destroy assets
#include "platform/engine/assets/AssetBundle.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/BundleData.h"
#include "platform/engine/assets/ObjectTree.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"

namespace engine {
namespace {

// The loaded bundles in load order, and who holds each file and each index name, so that a
// load finds a clash without comparing against every loaded bundle.
struct Registry {
    // This vector owns the bundles; the two maps hold plain pointers, so an entry must go before
    // its bundle does. Publish adds to all three and OnDestroyObject removes from them.
    std::vector<std::shared_ptr<AssetBundle>> bundles;
    std::unordered_map<std::string, const AssetBundle*> byIdentity;  // non-empty identities
    std::unordered_map<std::string, const AssetBundle*> byName;      // non-empty names
};

Registry& Bundles() {
    // Allocated once and not freed, so the registry outlives static objects that are torn down at
    // exit.
    static auto* registry = new Registry;
    return *registry;
}

std::vector<std::shared_ptr<AssetBundle>>& Loaded() { return Bundles().bundles; }

bool IdentityLoaded(const std::string& identity) {
    // Bundles loaded from memory have an empty identity. They never clash here, only by their
    // index name.
    return !identity.empty() && Bundles().byIdentity.contains(identity);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The asset's object name: its file name without extension, as packed.
std::string DisplayName(const std::string& fullName) {
    // "Assets/UI/Launch.prefab" gives "Launch" and "a.tar.gz" gives "a.tar", since only the last
    // extension goes. A name whose only dot comes first, such as ".config", stays whole.
    const size_t slash = fullName.rfind('/');
    std::string file = slash == std::string::npos ? fullName : fullName.substr(slash + 1);
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The test runs one way: a query for "Texture" accepts a Texture2D asset, but a query for
// "Texture2D" accepts nothing other than that exact type.
bool TypeMatches(const std::string& assetType, std::string_view query) {
    if (query.empty() || query == "Object" || query == assetType) return true;
    if (query == "Texture") return assetType == "Texture2D";
    if (query == "RuntimeAnimatorController") return assetType == "AnimatorOverrideController";
    if (query == "GameObjectTemplate" || query == "SceneObject") return assetType == "GameObject";
    return false;
}

}  // namespace

// ---- requests ----

void AssetBundleRequest::Finish() {
    // Runs once, whether the queue or an early read of the result gets here first; the later call
    // returns at this line.
    if (isDone()) return;
    // The request holds its bundle weakly, so a pending request does not keep an unloaded bundle
    // alive; that case ends in the error below.
    const std::shared_ptr<AssetBundle> bundle = bundle_.lock();
    if (IsNullOrDestroyed(bundle)) {
        Console::LogError("LoadAssetAsync: the bundle was unloaded before '" + name_ + "' was loaded");
    } else if (all_) {
        assets_ = bundle->LoadAllAssets(type_);
    } else if (auto asset = bundle->LoadAsset(name_, type_)) {
        assets_.push_back(std::move(asset));
    }
    // Reached after failures too, so a request ends as done with an empty result instead of
    // staying pending.
    Complete();
}

std::shared_ptr<Object> AssetBundleRequest::asset() {
    Finish();
    return assets_.empty() ? nullptr : assets_.front();
}

std::vector<std::shared_ptr<Object>> AssetBundleRequest::allAssets() {
    Finish();
    return assets_;
}

// ---- the bundle ----

struct AssetBundle::Cache {
    // Both vectors run parallel to data_->assets, so one index addresses an asset's entry, its
    // object and its flag.
    std::vector<std::shared_ptr<Object>> objects;  // per asset, once decoded
    std::vector<bool> decoding;                    // guards against reference cycles
};

// The base class is initialized before the members, so data->name is read before data is moved
// from. From then on only data_ may be used.
AssetBundle::AssetBundle(std::unique_ptr<BundleData> data, std::string identity, PassKey)
    : Object(data->name), data_(std::move(data)), cache_(std::make_unique<Cache>()), identity_(std::move(identity)) {
    cache_->objects.resize(data_->assets.size());
    cache_->decoding.resize(data_->assets.size(), false);
}

AssetBundle::~AssetBundle() = default;

const std::string& AssetBundle::bundleName() const {
    // The function returns a reference, so the case without data needs a string that outlives the
    // call.
    static const std::string none;
    return data_ ? data_->name : none;
}

std::shared_ptr<AssetBundle> AssetBundle::Publish(std::unique_ptr<BundleData> data, const std::string& identity) {
    Registry& registry = Bundles();
    // Tested here even though the file loads test the identity before reading: two asynchronous
    // loads of one file can both pass that early test, and the second to arrive is refused at this
    // point. A bundle with neither identity nor name skips both tests.
    if (IdentityLoaded(identity) || (!data->name.empty() && registry.byName.contains(data->name))) {
        Console::LogError("AssetBundle: '" + (identity.empty() ? data->name : identity) +
                          "' cannot be loaded because another bundle with the same file or name is loaded");
        return nullptr;
    }
    auto bundle = std::make_shared<AssetBundle>(std::move(data), identity, PassKey{});
    registry.bundles.push_back(bundle);
    if (!identity.empty()) registry.byIdentity.emplace(identity, bundle.get());
    if (!bundle->bundleName().empty()) registry.byName.emplace(bundle->bundleName(), bundle.get());
    return bundle;
}

namespace {

std::string FileIdentity(const std::string& path, uint64_t offset) {
    std::string id = ZipArchive::Identity(path);
    // The offset is part of the identity, so two bundles packed into one file can be loaded side
    // by side: offset 0 gives the bare identity, offset 4096 appends "@4096".
    if (offset != 0) id += "@" + std::to_string(offset);
    return id;
}

}  // namespace

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
    const std::string identity = FileIdentity(path, offset);
    // Tested before the file is read, so a repeated load costs no reading or parsing.
    if (IdentityLoaded(identity)) {
        Console::LogError("AssetBundle: '" + path + "' is loaded already");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    auto data = std::make_unique<BundleData>();
    if (!ZipArchive::ReadPath(path, offset, kMaxBundleSize, bytes, &error) ||
        !ParseBundle(std::move(bytes), crc, *data, &error, {})) {
        Console::LogError("AssetBundle '" + path + "': " + error);
        return nullptr;
    }
    return Publish(std::move(data), identity);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::span<const uint8_t> bytes, uint32_t crc) {
    // Copies the bytes, so the caller may release its buffer as soon as this returns.
    return LoadFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), crc);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t>&& bytes, uint32_t crc) {
    std::string error;
    auto data = std::make_unique<BundleData>();
    if (!ParseBundle(std::move(bytes), crc, *data, &error, {})) {
        Console::LogError("AssetBundle from memory: " + error);
        return nullptr;
    }
    return Publish(std::move(data), {});
}

namespace {

// Reads and checks on a worker; the result goes to the main thread through the queue.
void StartWorker(std::shared_ptr<AssetBundleCreateRequest> request, std::function<bool(std::vector<uint8_t>&, std::string*)> read,
                 uint32_t crc, std::string what,
                 std::function<void(AssetBundleCreateRequest&, std::unique_ptr<BundleData>)> publish) {
    // The thread is detached, so it takes everything by value: the caller's frame is gone while it
    // runs, and its copy of the request keeps that alive even if the caller drops it.
    std::thread([request = std::move(request), read = std::move(read), crc, what = std::move(what),
                 publish = std::move(publish)]() mutable {
        // Held by shared_ptr because the lambda posted below captures it; a captured unique_ptr
        // would make that lambda impossible to copy.
        auto data = std::make_shared<BundleData>();
        std::string error;
        std::vector<uint8_t> bytes;
        bool ok = read(bytes, &error);
        if (ok) {
            // Reading counts for the first tenth and checking for the next eight: half of the
            // entries checked reports 0.1 + 0.8 * 0.5 = 0.5, all of them 0.9. Complete follows on
            // the main thread.
            request->SetProgress(0.1f);
            ok = ParseBundle(std::move(bytes), crc, *data, &error,
                             [&request](float p) { request->SetProgress(0.1f + 0.8f * p); });
        }
        // Publishing waits for the main thread because the registry has no lock.
        MainThreadQueue::Instance().Post([request, data, ok, error, what, publish] {
            if (ok)
                publish(*request, std::make_unique<BundleData>(std::move(*data)));
            else
                Console::LogError("AssetBundle '" + what + "': " + error);
            // Comes after publish, so whoever sees the request done also sees its bundle; after a
            // failure the bundle stays null.
            request->Complete();
        });
    }).detach();
}

}  // namespace

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                                         uint64_t offset) {
    const std::string identity = FileIdentity(path, offset);
    if (IdentityLoaded(identity)) {
        Console::LogError("AssetBundle: '" + path + "' is loaded already");
        return nullptr;
    }
    auto request = std::make_shared<AssetBundleCreateRequest>();
    StartWorker(
        request,
        [path, offset](std::vector<uint8_t>& out, std::string* error) {
            return ZipArchive::ReadPath(path, offset, kMaxBundleSize, out, error);
        },
        crc, path,
        [identity](AssetBundleCreateRequest& r, std::unique_ptr<BundleData> data) {
            r.bundle_ = Publish(std::move(data), identity);
        });
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t> bytes, uint32_t crc) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    // The reader is stored in a std::function, which must be copyable; sharing the buffer means
    // that copying the function does not copy the bytes.
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    StartWorker(
        request,
        [shared](std::vector<uint8_t>& out, std::string*) {
            // Empties the shared buffer, so this reader delivers its bytes for one call only.
            // StartWorker calls it once.
            out = std::move(*shared);
            return true;
        },
        crc, "from memory",
        [](AssetBundleCreateRequest& r, std::unique_ptr<BundleData> data) { r.bundle_ = Publish(std::move(data), {}); });
    return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() { return Loaded(); }

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Works on a copy because each Unload erases its bundle from the registry's vector, which
    // would break a loop over that vector.
    const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
    for (const auto& b : all) b->Unload(unloadAllObjects);
}

std::shared_ptr<Object> AssetBundle::FindLoadedAsset(std::string_view name, std::string_view type) {
    const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
    for (const auto& b : all) {
        const long i = b->Lookup(name, type, false);
        // The first bundle with a match decides: if its asset cannot be decoded the result is
        // null, and later bundles are not asked.
        if (i >= 0) return b->LoadAt(static_cast<size_t>(i));
    }
    return nullptr;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (IsDestroyed() || IsDestroying()) return;
    // Must be set before DestroyImmediate, since OnDestroyObject reads it. It starts as false, so
    // a bundle destroyed without Unload leaves its assets alive.
    unloadAll_ = unloadAllLoadedObjects;
    DestroyImmediate(this);
}

void AssetBundle::OnDestroyObject() {
    Registry& registry = Bundles();
    auto& loaded = registry.bundles;
    const auto it = std::find_if(loaded.begin(), loaded.end(), [this](const auto& b) { return b.get() == this; });
    if (it != loaded.end()) {
        // An entry is erased only if it points to this bundle, and while data_ is still in place,
        // because bundleName reads the key from it.
        if (const auto held = registry.byIdentity.find(identity_); held != registry.byIdentity.end() && held->second == this)
            registry.byIdentity.erase(held);
        if (const auto held = registry.byName.find(bundleName()); held != registry.byName.end() && held->second == this)
            registry.byName.erase(held);
    }
    // The objects are moved out and the slots refilled with nulls at the same size, so an index
    // into the cache stays in range while the assets are being destroyed.
    std::vector<std::shared_ptr<Object>> assets = std::move(cache_->objects);
    cache_->objects.assign(assets.size(), nullptr);
    if (unloadAll_)
        for (const auto& a : assets)
            if (a) DestroyImmediate(a.get());
    // Empty data instead of a null pointer lets code that still holds the bundle go through Lookup
    // and the name lists without finding any assets.
    data_ = std::make_unique<BundleData>();
    cache_ = std::make_unique<Cache>();
    if (it != loaded.end()) loaded.erase(it);  // may be the last owner: DestroyNow keeps us alive
}

// ---- look-up ----

long AssetBundle::Lookup(std::string_view name, std::string_view type, bool scenes) const {
    if (!data_ || name.empty()) return -1;
    // The query is lowered once and compared with forms stored in lower case, which is what makes
    // look-up ignore case.
    const std::string q = Lower(name);
    using Form = const std::string BundleAsset::*;
    static constexpr Form kForms[] = {&BundleAsset::lower, &BundleAsset::shortLower, &BundleAsset::lowerNoExt,
                                      &BundleAsset::shortNoExt, &BundleAsset::stem};
    const size_t forms = scenes ? 5 : 4;  // a bare file name is enough only for scenes
    // One form is tried on the whole index before the next, so an exact name late in the index
    // beats a match without extension early in it.
    for (size_t f = 0; f < forms; ++f) {
        long first = -1;
        std::set<std::string> names;
        for (size_t i = 0; i < data_->assets.size(); ++i) {
            const BundleAsset& a = data_->assets[i];
            const bool isScene = a.type == "Scene";
            if (isScene != scenes || (!scenes && !TypeMatches(a.type, type))) continue;
            if (a.*kForms[f] != q) continue;
            if (first < 0) first = static_cast<long>(i);
            // Counts different names, not entries: a texture and a sprite both named "a/icon.png"
            // count as one, and the earlier in the index wins. "a/icon.png" and "a/icon.jpg" asked
            // for as "a/icon" count as two, which ends the search without trying further forms.
            names.insert(a.lower);
        }
        if (names.size() == 1) return first;
        if (names.size() > 1) {
            Console::LogWarning("AssetBundle '" + bundleName() + "': '" + std::string(name) + "' names " +
                                std::to_string(names.size()) + " assets; give the full name");
            return -1;
        }
    }
    return -1;
}

bool AssetBundle::Contains(std::string_view name) const {
    // Goes through Lookup, so an ambiguous name counts as not contained and logs its warning.
    return Lookup(name, {}, false) >= 0 || (data_ && data_->hasScenes && Lookup(name, {}, true) >= 0);
}

bool AssetBundle::isStreamedSceneAssetBundle() const { return data_ && data_->hasScenes; }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::set<std::string> names;
    if (data_)
        for (const BundleAsset& a : data_->assets)
            if (a.type != "Scene") names.insert(a.name);
    return {names.begin(), names.end()};
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::set<std::string> names;
    if (data_)
        for (const BundleAsset& a : data_->assets)
            if (a.type == "Scene") names.insert(a.name);
    return {names.begin(), names.end()};
}

std::shared_ptr<Object> AssetBundle::LoadAsset(std::string_view name, std::string_view type) {
    if (IsDestroyed()) {
        Console::LogError("LoadAsset: the bundle is unloaded");
        return nullptr;
    }
    const long i = Lookup(name, type, false);
    // An ambiguous name also arrives here as -1, so it logs this error after the warning from
    // Lookup.
    if (i < 0) {
        Console::LogError("LoadAsset: bundle '" + bundleName() + "' has no asset '" + std::string(name) + "'" +
                          (type.empty() ? std::string() : " of type " + std::string(type)));
        return nullptr;
    }
    return LoadAt(static_cast<size_t>(i));
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, std::string_view type) {
    auto request = std::make_shared<AssetBundleRequest>();
    request->bundle_ = std::static_pointer_cast<AssetBundle>(shared_from_this());
    request->name_ = std::string(name);
    request->type_ = std::string(type);
    // The posted lambda owns the request, so the load still runs if the caller drops the returned
    // pointer.
    MainThreadQueue::Instance().Post([request] { request->Finish(); });
    return request;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(std::string_view type) {
    std::vector<std::shared_ptr<Object>> out;
    if (IsDestroyed()) return out;
    for (size_t i = 0; i < data_->assets.size(); ++i) {
        const BundleAsset& a = data_->assets[i];
        if (a.type == "Scene" || !TypeMatches(a.type, type)) continue;
        // An asset that fails to decode is logged by LoadAt and left out, so the result can be
        // shorter than the number of matching entries.
        if (auto obj = LoadAt(i)) out.push_back(std::move(obj));
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(std::string_view type) {
    auto request = LoadAssetAsync({}, type);
    // Set after the request has been queued, which works because Finish runs from the main
    // thread's queue later, not inside Post.
    request->all_ = true;
    return request;
}

std::shared_ptr<Object> AssetBundle::Resolve(const std::string& name, const std::string& type) {
    // A match in this bundle ends the search even if it decodes to null; a name that is missing or
    // ambiguous here goes on to the other bundles in load order.
    if (const long i = Lookup(name, type, false); i >= 0) return LoadAt(static_cast<size_t>(i));
    const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
    for (const auto& b : all) {
        if (b.get() == this) continue;
        if (const long i = b->Lookup(name, type, false); i >= 0) return b->LoadAt(static_cast<size_t>(i));
    }
    return nullptr;
}

std::shared_ptr<AssetBundle> AssetBundle::FindSceneBundle(std::string_view name) {
    for (const auto& b : Loaded())
        if (b->isStreamedSceneAssetBundle() && b->Lookup(name, {}, true) >= 0) return b;
    return nullptr;
}

std::shared_ptr<ObjectTree> AssetBundle::PrepareScene(std::string_view name, std::string* sceneName) {
    const long i = Lookup(name, {}, true);
    if (i < 0) return nullptr;
    const BundleAsset& a = data_->assets[static_cast<size_t>(i)];
    // Parsed afresh on each call, so every caller gets a tree of its own to change. sceneName is
    // written only on success.
    auto parsed = ParseObjectTree(a.document, true);
    if (!parsed) {
        Console::LogError("Scene '" + a.name + "': " + parsed.message());
        return nullptr;
    }
    auto tree = std::make_shared<ObjectTree>(std::move(parsed).value());
    ResolveTreeAssets(*tree, [this](const std::string& n, const std::string& t) { return Resolve(n, t); });
    *sceneName = DisplayName(a.name);
    return tree;
}

int AssetBundle::ReleaseUnusedAssets() {
    int released = 0;
    // Repeats until a pass releases nothing, because destroying one asset can free another. If a
    // sprite holds its texture, the texture's count is 2 in the first pass; once the sprite has
    // gone it drops to 1 and a later pass takes it.
    for (bool changed = true; changed;) {
        changed = false;
        // Copies pointers to bundles, not to assets, so the use counts tested below are not raised
        // by it.
        const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
        for (const auto& b : all) {
            for (std::shared_ptr<Object>& slot : b->cache_->objects) {
                // Only this cache holds it: nothing uses the asset; it can be decoded again.
                if (!slot || slot.use_count() != 1) continue;
                // Keeps the object alive through DestroyImmediate while its slot is already empty.
                const std::shared_ptr<Object> victim = std::move(slot);
                slot.reset();
                DestroyImmediate(victim.get());
                ++released;
                changed = true;
            }
        }
    }
    return released;
}

// ---- decoding ----

std::shared_ptr<Object> AssetBundle::LoadAt(size_t index) {
    std::shared_ptr<Object>& slot = cache_->objects[index];
    // An asset that was destroyed while cached is decoded again, so callers do not get a dead
    // object from here.
    if (slot && !slot->IsDestroyed()) return slot;
    const BundleAsset& a = data_->assets[index];
    const AssetSource source{a, DisplayName(a.name), [this](const std::string& n, const std::string& t) { return Resolve(n, t); }};
    // Catches cycles: if A refers to B and B to A, loading A sets its flag, decoding B asks for A
    // again, and A's slot is still empty, so B gets null for that reference instead of recursing
    // without end.
    if (cache_->decoding[index]) {
        Console::LogError("AssetBundle: " + source.Describe() + " refers to itself through its references");
        return nullptr;
    }
    // The loader refused unknown types: every asset here has a decoder.
    const AssetTypeInfo* type = AssetTypes::Find(a.type);
    cache_->decoding[index] = true;
    std::string error;
    const std::shared_ptr<Object> obj = type->decode(source, error);
    // Cleared before the result is tested; otherwise one failed decode would make later attempts
    // look like a cycle. Failures are not cached, so the next load tries again.
    cache_->decoding[index] = false;
    if (!obj) {
        Console::LogError("AssetBundle: " + source.Describe() + " cannot be loaded" + (error.empty() ? "" : ": " + error));
        return nullptr;
    }
    obj->SetName(source.objectName);
    // The slot reference may have moved if decoding loaded other assets of this bundle.
    cache_->objects[index] = obj;
    return obj;
}

}  // namespace engine
