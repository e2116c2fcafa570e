/*
 * Replaces atlas descriptions in the content's asset map with the sprite assets and the template
 * made from them. ExpandAtlases changes the map in place, one atlas at a time: it parses the
 * description, decodes the texture to learn its size, checks the sprites against that size, builds
 * the new assets apart and swaps them in. A set of lower-cased names, shared by the atlases,
 * catches clashes. A bad atlas stops the work with a PackError, and atlases handled before it stay
 * expanded.
 */
#include "app/pack/AtlasAssets.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <span>

#include "app/pack/ContentFolder.h"
#include "app/pack/ContentJson.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/core/AssetType.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Texture2D.h"
#include "resources/TextCase.h"

namespace {

using nlohmann::json;

constexpr std::string_view kAtlasExtension = ".atlas";

struct AtlasEntry {
    std::string name;
    float rect[4] = {0, 0, 0, 0};
    float pivot[2] = {0.5f, 0.5f};
};

// The list must hold exactly `count` numbers. A refusal can leave `out` half written, so callers
// must not use it then.
bool FiniteNumbers(const json& v, size_t count, float* out) {
    if (!v.is_array() || v.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!v[i].is_number()) return false;
        const double d = v[i].get<double>();
        if (!std::isfinite(d)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

// The name becomes the last part of an asset path, so separators and the dot folders, which would
// lead elsewhere, are refused.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The texture's size in pixels, read by decoding it as the client will.
std::pair<int, int> TextureSize(const std::map<std::string, std::vector<uint8_t>>& assets, const std::string& name,
                                const std::string& where) {
    const auto it = assets.find(name);
    if (it == assets.end()) throw PackError(where + ": the texture \"" + name + "\" is not in the content");
    if (engine::AssetTypes::OfFile(name).name != engine::AssetTypeName<engine::Texture2D>())
        throw PackError(where + ": \"" + name + "\" is not a texture (.png, .jpg)");
    auto texture = engine::Texture2D::Create();
    std::string error;
    if (!texture->LoadImage(std::span<const uint8_t>(it->second), &error))
        throw PackError(where + ": the texture \"" + name + "\" does not read: " + error);
    return {texture->width(), texture->height()};
}

std::vector<AtlasEntry> Entries(const json& doc, int width, int height, const std::string& where) {
    const auto list = doc.find("sprites");
    if (list == doc.end() || !list->is_array() || list->empty())
        throw PackError(where + ": \"sprites\" must be a list of at least one sprite");
    std::vector<AtlasEntry> entries;
    std::set<std::string> seen;
    for (size_t i = 0; i < list->size(); ++i) {
        const json& s = (*list)[i];
        const std::string swhere = where + " sprites[" + std::to_string(i) + "]";
        if (!s.is_object()) throw PackError(swhere + ": must be an object");
        AtlasEntry e;
        const auto name = s.find("name");
        if (name == s.end() || !name->is_string() || !PlainFileName(name->get<std::string>()))
            throw PackError(swhere + ": \"name\" must be a plain file name");
        e.name = name->get<std::string>();
        // Letter case is ignored, so "Smile" and "smile" count as the same sprite.
        if (!seen.insert(Base::ToLowerText(e.name)).second)
            throw PackError(swhere + ": the sprite \"" + e.name + "\" is given twice");
        const auto rect = s.find("rect");
        if (rect == s.end() || !FiniteNumbers(*rect, 4, e.rect))
            throw PackError(swhere + ": \"rect\" must be four numbers [x, y, width, height]");
        // FiniteNumbers has ruled out NaN, which would slip through these comparisons. Touching
        // the edge is allowed: in a texture 64 wide, x 56 with width 8 ends at 64 and passes,
        // while x 60 ends at 68 and is refused.
        if (e.rect[0] < 0 || e.rect[1] < 0 || e.rect[2] <= 0 || e.rect[3] <= 0 || e.rect[0] + e.rect[2] > width ||
            e.rect[1] + e.rect[3] > height)
            throw PackError(swhere + ": \"rect\" lies outside the " + std::to_string(width) + "x" +
                            std::to_string(height) + " texture");
        // An absent pivot keeps the default from AtlasEntry. The contains test comes first because
        // operator[] on a const json must not be given a missing key.
        if (s.contains("pivot") && !FiniteNumbers(s["pivot"], 2, e.pivot))
            throw PackError(swhere + ": \"pivot\" must be two numbers");
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<uint8_t> Bytes(const json& doc) {
    // json keeps object keys sorted, so the same atlas gives the same bytes.
    const std::string text = doc.dump(2);
    return {text.begin(), text.end()};
}

}  // namespace

void ExpandAtlases(std::map<std::string, std::vector<uint8_t>>& assets) {
    // The names are collected first because the loop below erases from `assets` and adds to it,
    // which would upset an iteration over the map.
    std::vector<std::string> atlases;
    for (const auto& [name, bytes] : assets)
        if (Base::ToLowerText(name).ends_with(kAtlasExtension)) atlases.push_back(name);
    if (atlases.empty()) return;
    std::set<std::string> taken;
    for (const auto& [name, bytes] : assets) taken.insert(Base::ToLowerText(name));

    for (const std::string& atlasFile : atlases) {
        const std::string where = std::string(kAssetsFolder) + atlasFile;
        const json doc = ParseContentJson(assets.at(atlasFile), where);
        if (!doc.is_object()) throw PackError(where + ": an atlas must be a JSON object");
        const auto texture = doc.find("texture");
        if (texture == doc.end() || !texture->is_string())
            throw PackError(where + ": \"texture\" must name the atlas's texture");
        const auto [width, height] = TextureSize(assets, texture->get<std::string>(), where);
        float ppu = 100.0f;
        // The single value is wrapped in a list so that FiniteNumbers can check it.
        if (doc.contains("pixelsPerUnit") && (!FiniteNumbers(json::array({doc["pixelsPerUnit"]}), 1, &ppu) || ppu <= 0))
            throw PackError(where + ": \"pixelsPerUnit\" must be a positive number");
        const std::vector<AtlasEntry> entries = Entries(doc, width, height, where);

        // "UI/Emoji.atlas" gives the stem "UI/Emoji", and its sprite "smile" then becomes
        // "UI/Emoji/smile.sprite".
        const std::string stem = atlasFile.substr(0, atlasFile.size() - kAtlasExtension.size());
        const std::string templateName =
            stem + std::string(engine::AssetTypes::ExtensionOf(engine::GameObjectTemplate::kTypeName));
        std::map<std::string, std::vector<uint8_t>> made;
        json sprites = json::array();
        for (const AtlasEntry& e : entries) {
            const std::string spriteName = stem + "/" + e.name + ".sprite";
            made[spriteName] = Bytes({{"texture", texture->get<std::string>()},
                                      {"rect", {e.rect[0], e.rect[1], e.rect[2], e.rect[3]}},
                                      {"pivot", {e.pivot[0], e.pivot[1]}},
                                      {"pixelsPerUnit", ppu}});
            // This is the {"asset": name} form, which CollectReferences in BundlePlanner.cpp
            // treats as a reference that must name an existing asset.
            sprites.push_back({{"sprite", {{"asset", spriteName}, {"type", "Sprite"}}}});
        }
        const size_t slash = stem.rfind('/');
        made[templateName] = Bytes({{"name", slash == std::string::npos ? stem : stem.substr(slash + 1)},
                                    {"components", {{{"type", "UIAtlas"}, {"fields", {{"sprites", sprites}}}}}}});
        // Checked before `assets` changes. A name that passes joins `taken`, so a later atlas that
        // makes the same one is refused as well.
        for (const auto& [name, bytes] : made) {
            if (!taken.insert(Base::ToLowerText(name)).second)
                throw PackError(where + ": makes \"" + name + "\", which the content has already");
        }
        assets.erase(atlasFile);
        // merge would leave behind a name that is already present; the check above has ruled that
        // out.
        assets.merge(made);
    }
}
