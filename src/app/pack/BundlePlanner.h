#pragma once
// BundlePlanner: which resources a content folder gives, their keys, types and dependencies.
//
// A resource is a bundle (a declared group, or an asset no group claims, alone), a raw file of
// "files", or one of the two packed archives. Its key is the resource key of its name (a
// declared bundle's "name", an asset's own name otherwise). Bundle B depends on bundle C when an asset of B names an
// asset of C: object trees name other assets as {"asset": name} (the name with or without
// "Assets/GameResources/" before it) or as a bare string holding the full project path. Dependencies are direct ones, in load order
// (one that others of the list need comes first). The graph must be acyclic (the client's loads
// recurse through it); a cycle, a name of a missing asset or two resources with one key is a
// PackError.
#include <cstdint>
#include <string>
#include <vector>

struct ContentFolder;

enum class ResourceKind { Bundle, RawFile, ScriptArchive, DataArchive };

struct PlannedResource {
    ResourceKind kind = ResourceKind::Bundle;
    std::string name;                 // the name the key comes from
    std::string key;
    uint32_t type = 0;                // resource type bits
    std::string suffix;               // empty for bundles (".ab"), the extension for raw files
    std::vector<std::string> assets;  // bundles: asset names inside, in index order
    std::vector<std::string> depends; // bundles: keys of the bundles to load first
    std::string packageName;          // packaged file name when it is not the bundle file name
    bool packaged = true;             // optional resources outside the install set stay on the server

    // The project path: "Assets/GameResources/" + the first asset (or the name).
    std::string ProjectPath() const;
};

class BundlePlanner {
public:
    BundlePlanner() = delete;
    // Resources sorted by key.
    static std::vector<PlannedResource> Plan(const ContentFolder& content);

    static constexpr const char* kScriptArchive = "Install/Unpackage/Lua.bin";
    static constexpr const char* kDataArchive = "Install/Unpackage/Data.bin";
};
