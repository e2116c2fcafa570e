/*
 * Collects assets in memory, checking each as it is added, and packs them with a generated index
 * into one zip archive. Add is the gate: an asset that fails a check is not stored, so Build works
 * only on accepted entries. Build can be called again after more additions, since it copies what
 * it packs; Write builds anew and saves the result. Failures from all steps land in error_, which
 * keeps the latest message and is not cleared by a later successful Add.
 */
#include "platform/engine/assets/AssetBundleBuilder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/JsonNesting.h"
#include "platform/engine/assets/ZipArchive.h"

namespace engine {
namespace {

// Used only to compare entries; names are packed with the case they were given.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

AssetBundleBuilder::AssetBundleBuilder(std::string bundleName) : bundleName_(std::move(bundleName)) {}

bool AssetBundleBuilder::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool AssetBundleBuilder::Add(std::string name, std::string type, std::string_view bytes, std::string metaJson) {
    return Add(std::move(name), std::move(type), std::vector<uint8_t>(bytes.begin(), bytes.end()), std::move(metaJson));
}

bool AssetBundleBuilder::Add(std::string name, std::string type, std::vector<uint8_t> bytes, std::string metaJson) {
    if (!ZipArchive::IsSafeEntryName(name)) return Fail("'" + name + "' is not a valid asset name");
    const AssetTypeInfo* info = AssetTypes::Find(type);
    if (info == nullptr) return Fail("'" + type + "' is not an asset type");
    // One entry per name and type keeps a texture and its sprite of the same name apart.
    std::string entry = type + "/" + name;
    for (const Pending& p : assets_)
        if (Lower(p.entry) == Lower(entry)) return Fail("'" + name + "' of type " + type + " is given twice");
    if (info->entry == AssetEntry::Json) {
        // Measured on the raw bytes before parsing, so overly deep input is refused before a
        // document is built from it.
        if (FindJsonNestingPast(bytes)) {
            return Fail("'" + name + "': the " + type + " entry nests deeper than " + std::to_string(kMaxJsonNesting) +
                        " levels");
        }
        // With exceptions turned off, malformed text yields a discarded value, which is not an
        // object, so the next line reports bad syntax and a wrong top-level type alike.
        const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!doc.is_object()) return Fail("'" + name + "': the " + type + " entry must be a JSON object");
        if (info->check != nullptr) {
            if (const std::string wrong = info->check(doc); !wrong.empty()) return Fail("'" + name + "': " + wrong);
        }
    }
    if (metaJson.empty()) metaJson = "{}";
    const auto meta = nlohmann::json::parse(metaJson, nullptr, false);
    if (!meta.is_object()) return Fail("'" + name + "': meta must be a JSON object");
    // meta is stored as dumped from the parsed value, so the parse in Build gets valid JSON.
    assets_.push_back({std::move(name), std::move(type), std::move(entry), meta.dump(), std::move(bytes)});
    return true;
}

bool AssetBundleBuilder::AddSprite(std::string name, const std::string& textureName, const SpriteRect& rect,
                                   const Vector2& pivot, float pixelsPerUnit) {
    // The texture is stored by name and not looked for among the added assets, so it can be added
    // later or come from another bundle.
    const nlohmann::json doc = {{"texture", textureName},
                                {"rect", {rect.x, rect.y, rect.width, rect.height}},
                                {"pivot", {pivot.x, pivot.y}},
                                {"pixelsPerUnit", pixelsPerUnit}};
    return Add(std::move(name), "Sprite", doc.dump());
}

std::vector<uint8_t> AssetBundleBuilder::Build() {
    std::vector<const Pending*> order;
    for (const Pending& p : assets_) order.push_back(&p);
    // Sorted by name, then type, so the packed order does not depend on the order of the Add
    // calls: for one name, Sprite comes before Texture2D. The pointers stay valid because assets_
    // does not change here.
    std::sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) {
        return std::tie(a->name, a->type) < std::tie(b->name, b->type);
    });
    nlohmann::json index = {{"format", AssetBundle::kFormat}, {"name", bundleName_}, {"assets", nlohmann::json::array()}};
    std::vector<ZipArchive::NewEntry> entries;
    for (const Pending* p : order) {
        index["assets"].push_back(
            {{"name", p->name}, {"type", p->type}, {"entry", p->entry}, {"meta", nlohmann::json::parse(p->meta)}});
        entries.push_back({p->entry, p->bytes});
    }
    const std::string text = index.dump(1);
    // Cannot collide with an asset's entry, since those have the form type/name and the index name
    // has no slash.
    entries.push_back({std::string(AssetBundle::kIndexEntry), std::vector<uint8_t>(text.begin(), text.end())});
    std::vector<uint8_t> out = ZipArchive::Write(std::move(entries), &error_);
    return out;
}

bool AssetBundleBuilder::Write(const std::string& path) {
    const std::vector<uint8_t> bytes = Build();
    // An empty result means that packing failed; error_ was passed to ZipArchive::Write for the
    // reason.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers opening, writing and flushing, because a stream keeps its failed state once
    // an earlier step has set it.
    if (!out.flush()) return Fail("cannot write '" + path + "'");
    return true;
}

}  // namespace engine
