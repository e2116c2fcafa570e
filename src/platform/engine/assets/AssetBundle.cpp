// Asset bundles: the registry of loaded bundles, name look-up, and decoding assets from their
// entries on first use.
//
//   LoadFromFile / LoadFromMemory ... ZipArchive::ReadPath + ParseBundle (BundleData.cpp) + Publish
//   *Async .......................... the same on a worker thread, Publish on the main thread
//   LoadAsset ....................... Lookup -> LoadAt -> Decode* (references through Resolve)
//   Unload / Destroy ................ OnDestroyObject: leave the registry, drop or destroy assets
#include "platform/engine/assets/AssetBundle.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <set>
#include <thread>
#include <utility>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/assets/BundleData.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/assets/ObjectTree.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/assets/ZipArchive.h"

namespace engine {
namespace {

using json = nlohmann::json;

std::vector<std::shared_ptr<AssetBundle>>& Loaded() {
    static auto* loaded = new std::vector<std::shared_ptr<AssetBundle>>;
    return *loaded;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The asset's object name: its file name without extension, as packed.
std::string DisplayName(const std::string& fullName) {
    const size_t slash = fullName.rfind('/');
    std::string file = slash == std::string::npos ? fullName : fullName.substr(slash + 1);
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool TypeMatches(const std::string& assetType, std::string_view query) {
    if (query.empty() || query == "Object" || query == assetType) return true;
    if (query == "Texture") return assetType == "Texture2D";
    if (query == "RuntimeAnimatorController") return assetType == "AnimatorOverrideController";
    if (query == "GameObjectTemplate" || query == "SceneObject") return assetType == "GameObject";
    return false;
}

bool Finite(const json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    out = static_cast<float>(d);
    return true;
}

// Exactly n finite numbers in a list.
bool Floats(const json& v, size_t minCount, size_t maxCount, float* out) {
    if (!v.is_array() || v.size() < minCount || v.size() > maxCount) return false;
    for (size_t i = 0; i < v.size(); ++i)
        if (!Finite(v[i], out[i])) return false;
    return true;
}

std::string Describe(const BundleAsset& a) { return "asset '" + a.name + "' (" + a.type + ")"; }

}  // namespace

// ---- requests ----

void AssetBundleRequest::Finish() {
    if (isDone()) return;
    const std::shared_ptr<AssetBundle> bundle = bundle_.lock();
    if (IsNullOrDestroyed(bundle)) {
        Console::LogError("LoadAssetAsync: the bundle was unloaded before '" + name_ + "' was loaded");
    } else if (all_) {
        assets_ = bundle->LoadAllAssets(type_);
    } else if (auto asset = bundle->LoadAsset(name_, type_)) {
        assets_.push_back(std::move(asset));
    }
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
    std::vector<std::shared_ptr<Object>> objects;  // per asset, once decoded
    std::vector<bool> decoding;                    // guards against reference cycles
};

AssetBundle::AssetBundle(std::unique_ptr<BundleData> data, std::string identity, PassKey)
    : Object(data->name), data_(std::move(data)), cache_(std::make_unique<Cache>()), identity_(std::move(identity)) {
    cache_->objects.resize(data_->assets.size());
    cache_->decoding.resize(data_->assets.size(), false);
}

AssetBundle::~AssetBundle() = default;

const std::string& AssetBundle::bundleName() const {
    static const std::string none;
    return data_ ? data_->name : none;
}

std::shared_ptr<AssetBundle> AssetBundle::Publish(std::unique_ptr<BundleData> data, const std::string& identity) {
    for (const std::shared_ptr<AssetBundle>& b : Loaded()) {
        if ((!identity.empty() && b->identity_ == identity) || (!data->name.empty() && b->bundleName() == data->name)) {
            Console::LogError("AssetBundle: '" + (identity.empty() ? data->name : identity) +
                              "' cannot be loaded because another bundle with the same file or name is loaded");
            return nullptr;
        }
    }
    auto bundle = std::make_shared<AssetBundle>(std::move(data), identity, PassKey{});
    Loaded().push_back(bundle);
    return bundle;
}

namespace {

std::string FileIdentity(const std::string& path, uint64_t offset) {
    std::string id = ZipArchive::Identity(path);
    if (offset != 0) id += "@" + std::to_string(offset);
    return id;
}

}  // namespace

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
    const std::string identity = FileIdentity(path, offset);
    for (const auto& b : Loaded())
        if (b->identity_ == identity) {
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
    std::string error;
    auto data = std::make_unique<BundleData>();
    if (!ParseBundle(std::vector<uint8_t>(bytes.begin(), bytes.end()), crc, *data, &error, {})) {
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
    std::thread([request = std::move(request), read = std::move(read), crc, what = std::move(what),
                 publish = std::move(publish)]() mutable {
        auto data = std::make_shared<BundleData>();
        std::string error;
        std::vector<uint8_t> bytes;
        bool ok = read(bytes, &error);
        if (ok) {
            request->SetProgress(0.1f);
            ok = ParseBundle(std::move(bytes), crc, *data, &error,
                             [&request](float p) { request->SetProgress(0.1f + 0.8f * p); });
        }
        MainThreadQueue::Instance().Post([request, data, ok, error, what, publish] {
            if (ok)
                publish(*request, std::make_unique<BundleData>(std::move(*data)));
            else
                Console::LogError("AssetBundle '" + what + "': " + error);
            request->Complete();
        });
    }).detach();
}

}  // namespace

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                                         uint64_t offset) {
    const std::string identity = FileIdentity(path, offset);
    for (const auto& b : Loaded())
        if (b->identity_ == identity) {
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
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    StartWorker(
        request,
        [shared](std::vector<uint8_t>& out, std::string*) {
            out = std::move(*shared);
            return true;
        },
        crc, "from memory",
        [](AssetBundleCreateRequest& r, std::unique_ptr<BundleData> data) { r.bundle_ = Publish(std::move(data), {}); });
    return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() { return Loaded(); }

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
    for (const auto& b : all) b->Unload(unloadAllObjects);
}

std::shared_ptr<Object> AssetBundle::FindLoadedAsset(std::string_view name, std::string_view type) {
    const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
    for (const auto& b : all) {
        const long i = b->Lookup(name, type, false);
        if (i >= 0) return b->LoadAt(static_cast<size_t>(i));
    }
    return nullptr;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (IsDestroyed() || IsDestroying()) return;
    unloadAll_ = unloadAllLoadedObjects;
    DestroyImmediate(this);
}

void AssetBundle::OnDestroyObject() {
    auto& loaded = Loaded();
    const auto it = std::find_if(loaded.begin(), loaded.end(), [this](const auto& b) { return b.get() == this; });
    std::vector<std::shared_ptr<Object>> assets = std::move(cache_->objects);
    cache_->objects.assign(assets.size(), nullptr);
    if (unloadAll_)
        for (const auto& a : assets)
            if (a) DestroyImmediate(a.get());
    data_ = std::make_unique<BundleData>();
    cache_ = std::make_unique<Cache>();
    if (it != loaded.end()) loaded.erase(it);  // may be the last owner: DestroyNow keeps us alive
}

// ---- look-up ----

long AssetBundle::Lookup(std::string_view name, std::string_view type, bool scenes) const {
    if (!data_ || name.empty()) return -1;
    const std::string q = Lower(name);
    using Form = const std::string BundleAsset::*;
    static constexpr Form kForms[] = {&BundleAsset::lower, &BundleAsset::shortLower, &BundleAsset::lowerNoExt,
                                      &BundleAsset::shortNoExt, &BundleAsset::stem};
    const size_t forms = scenes ? 5 : 4;  // a bare file name is enough only for scenes
    for (size_t f = 0; f < forms; ++f) {
        long first = -1;
        std::set<std::string> names;
        for (size_t i = 0; i < data_->assets.size(); ++i) {
            const BundleAsset& a = data_->assets[i];
            const bool isScene = a.type == "Scene";
            if (isScene != scenes || (!scenes && !TypeMatches(a.type, type))) continue;
            if (a.*kForms[f] != q) continue;
            if (first < 0) first = static_cast<long>(i);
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
    MainThreadQueue::Instance().Post([request] { request->Finish(); });
    return request;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(std::string_view type) {
    std::vector<std::shared_ptr<Object>> out;
    if (IsDestroyed()) return out;
    for (size_t i = 0; i < data_->assets.size(); ++i) {
        const BundleAsset& a = data_->assets[i];
        if (a.type == "Scene" || !TypeMatches(a.type, type)) continue;
        if (auto obj = LoadAt(i)) out.push_back(std::move(obj));
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(std::string_view type) {
    auto request = LoadAssetAsync({}, type);
    request->all_ = true;
    return request;
}

std::shared_ptr<Object> AssetBundle::Resolve(const std::string& name, const std::string& type) {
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
    auto tree = std::make_shared<ObjectTree>();
    std::string error;
    if (!ParseObjectTree(a.document, true, *tree, &error)) {
        Console::LogError("Scene '" + a.name + "': " + error);
        return nullptr;
    }
    ResolveTreeAssets(*tree, [this](const std::string& n, const std::string& t) { return Resolve(n, t); });
    *sceneName = DisplayName(a.name);
    return tree;
}

int AssetBundle::ReleaseUnusedAssets() {
    int released = 0;
    for (bool changed = true; changed;) {
        changed = false;
        const std::vector<std::shared_ptr<AssetBundle>> all = Loaded();
        for (const auto& b : all) {
            for (std::shared_ptr<Object>& slot : b->cache_->objects) {
                // Only this cache holds it: nothing uses the asset; it can be decoded again.
                if (!slot || slot.use_count() != 1) continue;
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
    if (slot && !slot->IsDestroyed()) return slot;
    const BundleAsset& a = data_->assets[index];
    if (cache_->decoding[index]) {
        Console::LogError("AssetBundle: " + Describe(a) + " refers to itself through its references");
        return nullptr;
    }
    cache_->decoding[index] = true;
    std::shared_ptr<Object> obj;
    std::string error;
    const std::string name = DisplayName(a.name);
    const json& doc = a.document;
    const auto texture = [this, &a](const json& ref) -> std::shared_ptr<Texture2D> {
        if (!ref.is_string()) return nullptr;
        auto t = std::dynamic_pointer_cast<Texture2D>(Resolve(ref.get<std::string>(), "Texture2D"));
        if (!t) Console::LogWarning("AssetBundle: " + Describe(a) + ": texture '" + ref.get<std::string>() + "' not found");
        return t;
    };
    if (a.type == "TextAsset") {
        obj = TextAsset::Create(name, *a.bytes);
    } else if (a.type == "Font") {
        obj = Font::Create(name, *a.bytes);
    } else if (a.type == "Texture2D") {
        TextureFormat format = TextureFormat::RGBA32;
        const std::string f = a.meta.value("format", std::string("RGBA32"));
        if (f == "RGB24") format = TextureFormat::RGB24;
        else if (f == "ARGB32") format = TextureFormat::ARGB32;
        auto t = Texture2D::Create(format);
        if (t->LoadImage(std::span<const uint8_t>(*a.bytes), &error)) {
            if (a.meta.value("wrapMode", std::string()) == "Clamp") t->SetWrapMode(TextureWrapMode::Clamp);
            t->Apply();
            obj = t;
        }
    } else if (a.type == "Sprite") {
        auto t = texture(doc.value("texture", json()));
        float rect[4] = {0, 0, t ? static_cast<float>(t->width()) : 0.0f, t ? static_cast<float>(t->height()) : 0.0f};
        float pivot[2] = {0.5f, 0.5f};
        float ppu = 100.0f;
        if ((doc.contains("rect") && !Floats(doc["rect"], 4, 4, rect)) ||
            (doc.contains("pivot") && !Floats(doc["pivot"], 2, 2, pivot)) ||
            (doc.contains("pixelsPerUnit") && !Finite(doc["pixelsPerUnit"], ppu)))
            error = "rect, pivot or pixelsPerUnit is malformed";
        else if (t)
            obj = Sprite::Create(name, t, {rect[0], rect[1], rect[2], rect[3]}, {pivot[0], pivot[1]}, ppu);
    } else if (a.type == "Material") {
        const auto shader = doc.find("shader");
        auto m = Material::Create(shader != doc.end() && shader->is_string() ? shader->get<std::string>() : "Default");
        m->SetName(name);
        const json floatsList = doc.value("floats", json::object());
        for (const auto& [k, v] : floatsList.items()) {
            float x = 0;
            if (Finite(v, x)) m->SetFloat(k, x);
            else error = "float '" + k + "' is not a number";
        }
        const json colorsList = doc.value("colors", json::object());
        for (const auto& [k, v] : colorsList.items()) {
            float c[4] = {0, 0, 0, 1};
            if (Floats(v, 3, 4, c)) m->SetColor(k, Color(c[0], c[1], c[2], c[3]));
            else error = "colour '" + k + "' is not a list of 3 or 4 numbers";
        }
        const json texturesList = doc.value("textures", json::object());
        for (const auto& [k, v] : texturesList.items())
            m->SetTexture(k, v.is_null() ? nullptr : texture(v));
        if (error.empty()) obj = m;
    } else if (a.type == "Mesh") {
        auto mesh = Mesh::Create(name);
        const auto list = [&doc, &error](const char* key, size_t n, auto add) {
            const json v = doc.value(key, json::array());
            if (!v.is_array()) {
                error = std::string(key) + " is not a list";
                return;
            }
            for (const json& item : v) {
                float f[4] = {0, 0, 0, 1};
                if (!Floats(item, n == 4 ? 3 : n, n, f)) {
                    error = std::string(key) + " holds a malformed entry";
                    return;
                }
                add(f);
            }
        };
        list("vertices", 3, [&mesh](const float* f) { mesh->vertices.emplace_back(f[0], f[1], f[2]); });
        list("uv", 2, [&mesh](const float* f) { mesh->uv.emplace_back(f[0], f[1]); });
        list("colors", 4, [&mesh](const float* f) { mesh->colors.emplace_back(f[0], f[1], f[2], f[3]); });
        for (const json& t : doc.value("triangles", json::array())) {
            if (!t.is_number_integer() || t.get<int64_t>() < 0 || t.get<int64_t>() > INT32_MAX) {
                error = "triangles holds a bad index";
                break;
            }
            mesh->triangles.push_back(t.get<int>());
        }
        if (error.empty()) error = mesh->Validate();
        if (error.empty()) obj = mesh;
    } else if (a.type == "AnimationClip") {
        float length = 0, rate = 60;
        static const std::pair<const char*, WrapMode> kModes[] = {{"Default", WrapMode::Default},
                                                                  {"Once", WrapMode::Once},
                                                                  {"Loop", WrapMode::Loop},
                                                                  {"PingPong", WrapMode::PingPong},
                                                                  {"ClampForever", WrapMode::ClampForever}};
        WrapMode mode = WrapMode::Default;
        const std::string wrap = doc.value("wrapMode", std::string("Default"));
        bool known = false;
        for (const auto& [text, m] : kModes)
            if (wrap == text) {
                mode = m;
                known = true;
            }
        if ((doc.contains("length") && !Finite(doc["length"], length)) || length < 0 ||
            (doc.contains("frameRate") && !Finite(doc["frameRate"], rate)) || !(rate > 0) || !known)
            error = "length, frameRate or wrapMode is malformed";
        else
            obj = AnimationClip::Create(name, length, rate, mode);
    } else if (a.type == "RuntimeAnimatorController") {
        std::vector<std::shared_ptr<AnimationClip>> clips;
        for (const json& c : doc.value("clips", json::array())) {
            auto clip = c.is_string() ? std::dynamic_pointer_cast<AnimationClip>(Resolve(c.get<std::string>(), "AnimationClip"))
                                      : nullptr;
            if (clip) clips.push_back(std::move(clip));
            else Console::LogWarning("AssetBundle: " + Describe(a) + ": clip " + c.dump() + " not found");
        }
        obj = RuntimeAnimatorController::Create(name, std::move(clips));
    } else if (a.type == "AnimatorOverrideController") {
        const json base = doc.value("controller", json());
        auto controller = base.is_string() ? std::dynamic_pointer_cast<RuntimeAnimatorController>(
                                                 Resolve(base.get<std::string>(), "RuntimeAnimatorController"))
                                           : nullptr;
        if (!controller) {
            error = "its base controller " + base.dump() + " is not found";
        } else {
            auto over = AnimatorOverrideController::Create(name, controller);
            const json overridesList = doc.value("overrides", json::object());
            for (const auto& [original, replacement] : overridesList.items()) {
                auto clip = replacement.is_string() ? std::dynamic_pointer_cast<AnimationClip>(
                                                          Resolve(replacement.get<std::string>(), "AnimationClip"))
                                                    : nullptr;
                if (clip) over->SetOverride(original, clip);
                else Console::LogWarning("AssetBundle: " + Describe(a) + ": clip " + replacement.dump() + " not found");
            }
            obj = over;
        }
    } else if (a.type == "GameObject") {
        auto tree = std::make_shared<ObjectTree>();
        if (ParseObjectTree(doc, false, *tree, &error)) {
            ResolveTreeAssets(*tree, [this](const std::string& n, const std::string& t) { return Resolve(n, t); });
            obj = GameObjectTemplate::Create(name, std::move(tree));
        }
    } else if (a.type == "Scene") {
        error = "scenes load through SceneManager";
    }
    cache_->decoding[index] = false;
    if (!obj) {
        Console::LogError("AssetBundle: " + Describe(a) + " cannot be loaded" + (error.empty() ? "" : ": " + error));
        return nullptr;
    }
    obj->SetName(name);
    // The slot reference may have moved if decoding loaded other assets of this bundle.
    cache_->objects[index] = obj;
    return obj;
}

}  // namespace engine
