/*
 * Turns a bundle entry into a live engine object, one function per asset type, each reachable
 * through the asset type table. Entries arrive already checked by ParseBundle: bytes are set, meta
 * is an object, and a JSON entry's document is an object, which the value() calls here rely on.
 * References to other assets go through source.resolve, so decoding one asset may ask for others.
 * A null result means failure, with the reason in error or already logged. Inside namespace
 * decoders a name such as Sprite means the function, so the classes are written engine::Sprite.
 */
#include "platform/engine/assets/AssetDecoders.h"

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/assets/TimelineAsset.h"
#include "platform/engine/assets/BundleData.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/assets/ObjectTree.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Console.h"

namespace engine {

std::string AssetSource::Describe() const { return "asset '" + asset.name + "' (" + asset.type + ")"; }

namespace {

using json = nlohmann::json;

// Between minCount and maxCount finite numbers in a list.
bool Floats(const json& v, size_t minCount, size_t maxCount, float* out) {
    // The size is checked before anything is written, so maxCount must not exceed the room in out.
    // Elements past the list's end keep the caller's defaults: [1, 0, 0] read into {0, 0, 0, 1}
    // leaves the fourth number at 1. After a false return, out may be partly overwritten.
    if (!v.is_array() || v.size() < minCount || v.size() > maxCount) return false;
    for (size_t i = 0; i < v.size(); ++i)
        if (!FiniteFloat(v[i], out[i])) return false;
    return true;
}

// A reference as messages show it: a name in quotes, anything else by its kind (never the whole
// value, which may be large).
std::string Shown(const json& ref) {
    return ref.is_string() ? "\"" + ref.get<std::string>() + "\"" : std::string("(a ") + ref.type_name() + ")";
}

// The asset a reference names, of type T; null (and logged) when it is not a name or not found.
template <class T>
std::shared_ptr<T> Referenced(const AssetSource& source, const json& ref, const char* what) {
    // The cast guards against a resolver answering with another class; such an object is treated
    // as not found.
    auto found = ref.is_string() ? std::dynamic_pointer_cast<T>(source.resolve(ref.get<std::string>(), std::string(T::kTypeName)))
                                 : nullptr;
    if (!found) Console::LogWarning("AssetBundle: " + source.Describe() + ": " + what + " " + Shown(ref) + " not found");
    return found;
}

// Like Referenced(), but a reference that is not a string gives null without a message; only a
// name that fails to resolve is logged.
std::shared_ptr<engine::Texture2D> Texture(const AssetSource& source, const json& ref) {
    if (!ref.is_string()) return nullptr;
    auto t = std::dynamic_pointer_cast<engine::Texture2D>(source.resolve(ref.get<std::string>(), "Texture2D"));
    if (!t) Console::LogWarning("AssetBundle: " + source.Describe() + ": texture '" + ref.get<std::string>() + "' not found");
    return t;
}

}  // namespace

namespace decoders {

std::shared_ptr<Object> TextAsset(const AssetSource& source, std::string&) {
    return engine::TextAsset::Create(source.objectName, *source.asset.bytes);
}

std::shared_ptr<Object> Font(const AssetSource& source, std::string&) {
    return engine::Font::Create(source.objectName, *source.asset.bytes);
}

// The format must be chosen before the texture is created, since Create() takes it. A missing or
// unlisted format keeps RGBA32. Bytes that do not load as an image end the decoding with
// LoadImage's own reason in error.
std::shared_ptr<Object> Texture2D(const AssetSource& source, std::string& error) {
    const BundleAsset& a = source.asset;
    TextureFormat format = TextureFormat::RGBA32;
    const std::string f = a.meta.value("format", std::string("RGBA32"));
    if (f == "RGB24") format = TextureFormat::RGB24;
    else if (f == "ARGB32") format = TextureFormat::ARGB32;
    auto t = engine::Texture2D::Create(format);
    if (!t->LoadImage(std::span<const uint8_t>(*a.bytes), &error)) return nullptr;
    // Only "Clamp" changes anything; other text, "Repeat" included, leaves the texture's initial
    // wrap mode.
    if (a.meta.value("wrapMode", std::string()) == "Clamp") t->SetWrapMode(TextureWrapMode::Clamp);
    t->Apply();
    return t;
}

std::shared_ptr<Object> Sprite(const AssetSource& source, std::string& error) {
    const json& doc = source.asset.document;
    const auto ref = doc.find("texture");
    auto t = ref == doc.end() ? nullptr : Texture(source, *ref);
    // Without a rect the sprite covers its whole texture: a 64 x 32 texture gives {0, 0, 64, 32}.
    // With no texture the size falls back to 0, which is harmless because null is returned below.
    float rect[4] = {0, 0, t ? static_cast<float>(t->width()) : 0.0f, t ? static_cast<float>(t->height()) : 0.0f};
    float pivot[2] = {0.5f, 0.5f};
    float ppu = 100.0f;
    // These checks come before the test for a missing texture, so malformed numbers are reported
    // even when the texture was not found either.
    if ((doc.contains("rect") && !Floats(doc["rect"], 4, 4, rect)) ||
        (doc.contains("pivot") && !Floats(doc["pivot"], 2, 2, pivot)) ||
        (doc.contains("pixelsPerUnit") && !FiniteFloat(doc["pixelsPerUnit"], ppu))) {
        error = "rect, pivot or pixelsPerUnit is malformed";
        return nullptr;
    }
    // When the texture's name did not resolve, Texture() has logged that, so error stays empty.
    if (!t) return nullptr;
    // Create() still refuses a rectangle outside the texture or a pixelsPerUnit that is not
    // positive; it logs the reason itself and returns null.
    return engine::Sprite::Create(source.objectName, t, {rect[0], rect[1], rect[2], rect[3]}, {pivot[0], pivot[1]}, ppu);
}

// A malformed float or colour fails the whole material, while a texture that is not found only
// costs a warning. The loops run on after an error, so error ends up naming the last bad property.
std::shared_ptr<Object> Material(const AssetSource& source, std::string& error) {
    const json& doc = source.asset.document;
    const auto shader = doc.find("shader");
    auto m = engine::Material::Create(shader != doc.end() && shader->is_string() ? shader->get<std::string>() : "Default");
    m->SetName(source.objectName);
    // Returns a reference, to the document's member or to a static empty object. The loops below
    // iterate over it through items(), which does not own the value, so a temporary returned by
    // value could die before the loop ran.
    const auto members = [&doc](const char* key) -> const json& {
        static const json kNone = json::object();
        const auto it = doc.find(key);
        return it == doc.end() ? kNone : *it;
    };
    for (const auto& [k, v] : members("floats").items()) {
        float x = 0;
        if (FiniteFloat(v, x)) m->SetFloat(k, x);
        else error = "float '" + k + "' is not a number";
    }
    for (const auto& [k, v] : members("colors").items()) {
        // Alpha starts at 1, so a colour given as three numbers is opaque.
        float c[4] = {0, 0, 0, 1};
        if (Floats(v, 3, 4, c)) m->SetColor(k, Color(c[0], c[1], c[2], c[3]));
        else error = "colour '" + k + "' is not a list of 3 or 4 numbers";
    }
    // A JSON null sets the property to no texture without a warning.
    for (const auto& [k, v] : members("textures").items()) m->SetTexture(k, v.is_null() ? nullptr : Texture(source, v));
    return error.empty() ? m : nullptr;
}

std::shared_ptr<Object> Mesh(const AssetSource& source, std::string& error) {
    const json& doc = source.asset.document;
    auto mesh = engine::Mesh::Create(source.objectName);
    // Reads one optional list of number tuples and hands each to add. A missing key leaves that
    // part of the mesh empty. The tuple length must be exactly n, except that n == 4 also takes
    // three numbers, with the fourth staying 1: the colour [1, 0, 0] becomes (1, 0, 0, 1).
    const auto list = [&doc, &error](const char* key, size_t n, auto add) {
        const auto it = doc.find(key);
        if (it == doc.end()) return;
        if (!it->is_array()) {
            error = std::string(key) + " is not a list";
            return;
        }
        for (const json& item : *it) {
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
    if (const auto triangles = doc.find("triangles"); triangles != doc.end()) {
        for (const json& t : *triangles) {
            // The range is tested in 64 bits before narrowing to int; 4294967296 cut to 32 bits
            // would otherwise pass as index 0.
            if (!t.is_number_integer() || t.get<int64_t>() < 0 || t.get<int64_t>() > INT32_MAX) {
                error = "triangles holds a bad index";
                break;
            }
            mesh->triangles.push_back(t.get<int>());
        }
    }
    // Validate() compares the lists with one another, so it runs only when they were read whole;
    // otherwise its message would replace the real cause.
    if (error.empty()) error = mesh->Validate();
    return error.empty() ? mesh : nullptr;
}

// Without its keys a clip has length 0, frame rate 60 and wrap mode Default.
std::shared_ptr<Object> AnimationClip(const AssetSource& source, std::string& error) {
    const json& doc = source.asset.document;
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
    // The order inside each pair matters: FiniteFloat fills length and rate before they are
    // compared. Length 0 is accepted, a frame rate of 0 is not, and a wrap mode missing from
    // kModes is an error rather than a fallback to Default.
    if ((doc.contains("length") && !FiniteFloat(doc["length"], length)) || length < 0 ||
        (doc.contains("frameRate") && !FiniteFloat(doc["frameRate"], rate)) || !(rate > 0) || !known) {
        error = "length, frameRate or wrapMode is malformed";
        return nullptr;
    }
    return engine::AnimationClip::Create(source.objectName, length, rate, mode);
}

std::shared_ptr<Object> Timeline(const AssetSource& source, std::string& error) {
    return TimelineAsset::Read(source.asset.document, source.objectName, error);
}

// A clip that cannot be resolved is logged and left out, and the controller is still made from the
// rest, in list order.
std::shared_ptr<Object> RuntimeAnimatorController(const AssetSource& source, std::string&) {
    const json& doc = source.asset.document;
    std::vector<std::shared_ptr<engine::AnimationClip>> clips;
    if (const auto list = doc.find("clips"); list != doc.end()) {
        for (const json& c : *list)
            if (auto clip = Referenced<engine::AnimationClip>(source, c, "clip")) clips.push_back(std::move(clip));
    }
    return engine::RuntimeAnimatorController::Create(source.objectName, std::move(clips));
}

// The base controller is required, unlike the replacement clips: one that is not found is logged
// and its original gets no override.
std::shared_ptr<Object> AnimatorOverrideController(const AssetSource& source, std::string& error) {
    const json& doc = source.asset.document;
    const auto base = doc.find("controller");
    auto controller = base != doc.end() && base->is_string()
                          ? std::dynamic_pointer_cast<engine::RuntimeAnimatorController>(
                                source.resolve(base->get<std::string>(), "RuntimeAnimatorController"))
                          : nullptr;
    if (!controller) {
        error = "its base controller " + (base != doc.end() ? Shown(*base) : std::string("null")) + " is not found";
        return nullptr;
    }
    auto over = engine::AnimatorOverrideController::Create(source.objectName, controller);
    if (const auto overrides = doc.find("overrides"); overrides != doc.end()) {
        for (const auto& [original, replacement] : overrides->items())
            if (auto clip = Referenced<engine::AnimationClip>(source, replacement, "clip")) over->SetOverride(original, clip);
    }
    return over;
}

// The tree is parsed first, then the assets its nodes name are resolved, and only then is it
// handed to the template, which therefore receives a tree that has been through both steps.
std::shared_ptr<Object> GameObject(const AssetSource& source, std::string& error) {
    auto parsed = ParseObjectTree(source.asset.document, false);
    if (!parsed) {
        error = parsed.message();
        return nullptr;
    }
    auto tree = std::make_shared<ObjectTree>(std::move(parsed).value());
    ResolveTreeAssets(*tree, source.resolve);
    return GameObjectTemplate::Create(source.objectName, std::move(tree));
}

// The table needs a decoder for Scene because ParseBundle refuses types the table lacks; asking
// for one as an asset ends here.
std::shared_ptr<Object> Scene(const AssetSource&, std::string& error) {
    error = "scenes load through SceneManager";
    return nullptr;
}

}  // namespace decoders
}  // namespace engine
