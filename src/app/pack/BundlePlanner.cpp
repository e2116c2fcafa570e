/*
 * Turns a content folder into the list of resources to pack, each with its key, packaged flag and
 * direct dependencies. Plan gathers bundles, raw files, assets that neither of those claims and
 * the two packed archives, refuses key clashes, then finds dependencies through the references in
 * JSON assets. ChainDepths ranks the resources for ordering those dependencies and stops on
 * cycles. Until the last sort, the maps and dependency sets refer to resources by index, so the
 * list may grow but must not be reordered before then.
 */
#include "app/pack/BundlePlanner.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/pack/ContentFolder.h"
#include "app/pack/ContentJson.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/AssetTypes.h"
#include "resources/ResourceManager.h"
#include "resources/TextCase.h"

namespace {

constexpr uint32_t kInstall = 1;
constexpr uint32_t kUnpackage = 2;
constexpr uint32_t kAnyOptional = 0x7FFFFFFCu;  // Optional and Optional_1 ... Optional_28

// The dot counts only in the last path part: "a.b/c" gives an empty string, "a/b.txt" gives
// ".txt".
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
// materials, sprites and controllers are written, is a reference too (`bare`). The walk keeps
// its own stack, so a document's depth costs no call depth.
void CollectReferences(const nlohmann::json& document, std::set<std::string>& named, std::set<std::string>& bare) {
    std::vector<const nlohmann::json*> pending = {&document};
    while (!pending.empty()) {
        const nlohmann::json& value = *pending.back();
        pending.pop_back();
        if (value.is_string()) {
            const std::string& s = value.get_ref<const std::string&>();
            if (s.starts_with(kAssetsFolder)) {
                named.insert(BelowAssetsFolder(s));
            } else {
                bare.insert(s);
            }
        } else if (value.is_object()) {
            const auto asset = value.find("asset");
            // The string is pushed with the other children too and may land in `bare`; the sets
            // make that repeat harmless.
            if (asset != value.end() && asset->is_string()) named.insert(BelowAssetsFolder(asset->get<std::string>()));
            for (const auto& child : value) pending.push_back(&child);
        } else if (value.is_array()) {
            for (const auto& child : value) pending.push_back(&child);
        }
    }
}

std::set<std::string> ReferencesOf(const ContentFolder& content, const std::string& name) {
    // Assets that are not JSON give no references. A missing asset is an error for `named`, while
    // an unknown string in `bare` is taken for ordinary text.
    std::set<std::string> named, bare;
    if (engine::AssetTypes::OfFile(name).entry != engine::AssetEntry::Json) return named;
    CollectReferences(ParseContentJson(content.assets.at(name), std::string(kAssetsFolder) + name), named, bare);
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

// The longest chain of dependencies below each resource (0: it needs nothing), found by a
// depth-first walk that also catches cycles. The walk keeps its own stack of (resource, next
// dependency to look at), so a long chain costs no call depth.
std::vector<int> ChainDepths(const std::vector<PlannedResource>& resources, const std::vector<std::set<size_t>>& needs) {
    struct Step {
        size_t resource;
        std::set<size_t>::const_iterator next;
    };
    // -1 marks a resource that is not finished. If A needs B and B needs C, then C gets 0, B gets
    // 1 and A gets 2.
    std::vector<int> depth(resources.size(), -1);
    std::vector<char> onPath(resources.size(), 0);
    std::vector<Step> path;
    for (size_t start = 0; start < resources.size(); ++start) {
        if (depth[start] >= 0) continue;
        onPath[start] = 1;
        path.push_back({start, needs[start].begin()});
        while (!path.empty()) {
            Step& top = path.back();
            if (top.next == needs[top.resource].end()) {
                int d = 0;
                for (const size_t n : needs[top.resource]) d = std::max(d, depth[n] + 1);
                depth[top.resource] = d;
                onPath[top.resource] = 0;
                path.pop_back();
                continue;
            }
            // The iterator is advanced before the push below, which may move the steps in memory
            // and leave `top` dangling.
            const size_t n = *top.next++;
            if (depth[n] >= 0) continue;
            // A resource met again while still on the path closes a cycle; one reached by a second
            // branch after it was finished has been skipped above.
            if (onPath[n]) {
                std::string cycle;
                // The message leaves out the path that led to the cycle: for x, a, b and back to a
                // it reads "a -> b -> a".
                auto from = std::find_if(path.begin(), path.end(), [n](const Step& s) { return s.resource == n; });
                for (auto it = from; it != path.end(); ++it) cycle += resources[it->resource].name + " -> ";
                throw PackError("bundles depend on each other in a cycle: " + cycle + resources[n].name);
            }
            onPath[n] = 1;
            path.push_back({n, needs[n].begin()});
        }
    }
    return depth;
}

}  // namespace

std::string PlannedResource::ProjectPath() const {
    return std::string(kAssetsFolder) + (assets.empty() ? name : assets.front());
}

std::vector<PlannedResource> BundlePlanner::Plan(const ContentFolder& content) {
    std::vector<PlannedResource> resources;
    std::map<std::string, size_t> resourceOfAsset;  // asset name -> index in resources

    // Returns the new resource's index. Packaged means no optional bit, or the install bit beside
    // one: types 0 and 5 are packaged, type 4 is not.
    auto add = [&](PlannedResource r) {
        r.key = Base::ResourceManager::ResourceKeyOf(r.name);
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
    // Raw files are not entered in resourceOfAsset, so by themselves they give a reference no
    // owner to depend on. This set keeps them from also getting a bundle of their own below.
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
    // What is left gets a bundle of one asset, with its kind and type at their defaults.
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

    // Dependencies are stored as keys, so a key must stand for one resource. Distinct keys also
    // leave no ties in the two sorts below.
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
    // References inside one bundle are dropped, and the set folds repeated references to one
    // resource into a single dependency.
    for (size_t i = 0; i < resources.size(); ++i) {
        for (const auto& asset : resources[i].assets) {
            for (const auto& ref : ReferencesOf(content, asset)) {
                const auto owner = resourceOfAsset.find(ref);
                if (owner != resourceOfAsset.end() && owner->second != i) needs[i].insert(owner->second);
            }
        }
    }

    const std::vector<int> depth = ChainDepths(resources, needs);

    for (size_t i = 0; i < resources.size(); ++i) {
        // Smaller depths go first, so what a dependency needs comes before it: if A needs B and C,
        // and B needs C, A lists C, then B.
        std::vector<size_t> order(needs[i].begin(), needs[i].end());
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return depth[a] != depth[b] ? depth[a] < depth[b] : resources[a].key < resources[b].key;
        });
        for (const size_t n : order) {
            // Checking direct dependencies covers the whole chain, since a packaged dependency is
            // checked in its own turn.
            if (resources[i].packaged && !resources[n].packaged) {
                throw PackError("\"" + resources[i].name + "\" is packaged but depends on \"" + resources[n].name +
                                "\", an optional resource that is not in the install set");
            }
            // Stored as a key, because the sort below changes the indices.
            resources[i].depends.push_back(resources[n].key);
        }
    }

    std::sort(resources.begin(), resources.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return resources;
}
