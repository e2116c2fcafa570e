#include "app/pack/BundlePlanner.h"

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/pack/BundleWriter.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "resources/ResourceManager.h"
#include "resources/TextCase.h"

namespace {

constexpr uint32_t kInstall = 1;
constexpr uint32_t kUnpackage = 2;
constexpr uint32_t kAnyOptional = 0x7FFFFFFCu;  // Optional and Optional_1 ... Optional_28

std::string Extension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

std::string BelowAssetsFolder(const std::string& name) {
    return name.starts_with(kAssetsFolder) ? name.substr(std::char_traits<char>::length(kAssetsFolder)) : name;
}

// Names an entry gives: {"asset": name} and strings holding a full project path must name an
// asset (`named`); any other string that happens to be an asset's name, as bare names in fields,
// materials, sprites and controllers are written, is a reference too (`bare`).
void CollectReferences(const nlohmann::json& value, std::set<std::string>& named, std::set<std::string>& bare) {
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.starts_with(kAssetsFolder)) {
            named.insert(BelowAssetsFolder(s));
        } else {
            bare.insert(s);
        }
    } else if (value.is_object()) {
        const auto asset = value.find("asset");
        if (asset != value.end() && asset->is_string()) named.insert(BelowAssetsFolder(asset->get<std::string>()));
        for (const auto& child : value) CollectReferences(child, named, bare);
    } else if (value.is_array()) {
        for (const auto& child : value) CollectReferences(child, named, bare);
    }
}

std::set<std::string> ReferencesOf(const ContentFolder& content, const std::string& name) {
    std::set<std::string> named, bare;
    if (!BundleWriter::IsJsonType(BundleWriter::AssetTypeOf(name))) return named;
    const auto& bytes = content.assets.at(name);
    try {
        CollectReferences(nlohmann::json::parse(bytes.begin(), bytes.end()), named, bare);
    } catch (const nlohmann::json::parse_error& e) {
        throw PackError(std::string(kAssetsFolder) + name + ": not valid JSON: " + e.what());
    }
    for (const auto& ref : named) {
        if (!content.assets.count(ref)) {
            throw PackError(std::string(kAssetsFolder) + name + ": names the missing asset \"" + kAssetsFolder + ref + "\"");
        }
    }
    for (const auto& s : bare) {
        if (content.assets.count(s)) named.insert(s);
    }
    named.erase(name);
    return named;
}

}  // namespace

std::vector<PlannedResource> BundlePlanner::Plan(const ContentFolder& content) {
    std::vector<PlannedResource> resources;
    std::map<std::string, size_t> resourceOfAsset;  // asset name -> index in resources

    auto add = [&](PlannedResource r) {
        r.key = Base::ResourceManager::ResourceKeyOf(r.name);
        r.path = std::string(kAssetsFolder) + (r.assets.empty() ? r.name : r.assets.front());
        r.packaged = (r.type & kAnyOptional) == 0 || (r.type & kInstall) != 0;
        resources.push_back(std::move(r));
        return resources.size() - 1;
    };

    for (const auto& bundle : content.bundles) {
        PlannedResource r;
        r.name = bundle.name;
        r.type = bundle.type;
        r.assets = bundle.assets;
        r.packageName = bundle.packageName;
        const size_t index = add(std::move(r));
        for (const auto& asset : bundle.assets) resourceOfAsset[asset] = index;
    }
    std::set<std::string> rawNames;
    for (const auto& raw : content.rawFiles) {
        PlannedResource r;
        r.kind = ResourceKind::RawFile;
        r.name = raw.name;
        r.type = raw.type | kUnpackage;
        r.suffix = Extension(raw.name);
        rawNames.insert(raw.name);
        add(std::move(r));
    }
    for (const auto& [name, bytes] : content.assets) {
        if (resourceOfAsset.count(name) || rawNames.count(name)) continue;
        PlannedResource r;
        r.name = name;
        r.assets = {name};
        resourceOfAsset[name] = add(std::move(r));
    }
    for (const auto& [kind, name] : {std::pair{ResourceKind::ScriptArchive, kScriptArchive},
                                     std::pair{ResourceKind::DataArchive, kDataArchive}}) {
        PlannedResource r;
        r.kind = kind;
        r.name = name;
        r.type = kInstall | kUnpackage;
        r.suffix = ".bin";
        add(std::move(r));
    }

    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < resources.size(); ++i) {
        const auto [it, fresh] = byKey.emplace(resources[i].key, i);
        if (!fresh) {
            throw PackError("\"" + resources[i].name + "\" and \"" + resources[it->second].name +
                            "\" give the same resource key (names differ only in letter case, or an asset is named like a packed archive)");
        }
    }

    // Direct dependencies from the references of each bundle's assets.
    std::vector<std::set<size_t>> needs(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        for (const auto& asset : resources[i].assets) {
            for (const auto& ref : ReferencesOf(content, asset)) {
                const auto owner = resourceOfAsset.find(ref);
                if (owner != resourceOfAsset.end() && owner->second != i) needs[i].insert(owner->second);
            }
        }
    }

    // Depth = longest chain below a bundle; found by a depth-first walk that also catches cycles.
    std::vector<int> depth(resources.size(), -1);
    std::vector<char> onPath(resources.size(), 0);
    std::vector<size_t> path;
    std::function<int(size_t)> visit = [&](size_t i) -> int {
        if (depth[i] >= 0) return depth[i];
        if (onPath[i]) {
            std::string cycle;
            auto from = std::find(path.begin(), path.end(), i);
            for (auto it = from; it != path.end(); ++it) cycle += resources[*it].name + " -> ";
            throw PackError("bundles depend on each other in a cycle: " + cycle + resources[i].name);
        }
        onPath[i] = 1;
        path.push_back(i);
        int d = 0;
        for (const size_t n : needs[i]) d = std::max(d, visit(n) + 1);
        path.pop_back();
        onPath[i] = 0;
        return depth[i] = d;
    };
    for (size_t i = 0; i < resources.size(); ++i) visit(i);

    for (size_t i = 0; i < resources.size(); ++i) {
        std::vector<size_t> order(needs[i].begin(), needs[i].end());
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return depth[a] != depth[b] ? depth[a] < depth[b] : resources[a].key < resources[b].key;
        });
        for (const size_t n : order) {
            if (resources[i].packaged && !resources[n].packaged) {
                throw PackError("\"" + resources[i].name + "\" is packaged but depends on \"" + resources[n].name +
                                "\", an optional resource that is not in the install set");
            }
            resources[i].depends.push_back(resources[n].key);
        }
    }

    std::sort(resources.begin(), resources.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return resources;
}
