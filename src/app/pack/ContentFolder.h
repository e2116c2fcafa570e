#pragma once
// ContentFolder: a content folder read whole into memory and checked, so that the later steps
// work on names and bytes only and never touch the content folder again.
//
//   content.json               identity, versions, build settings, distribution channel, bundle and
//                              combined-file groups
//   Assets/GameResources/...   assets, named by their path below this folder ("UI/Logo.png")
//                              (an atlas description becomes its sprites and template: AtlasAssets.h)
//   Lua/...                    scripts          } the script archive, entries named by their path;
//                                               } Lua/Main.lua starts the game, Lua/EditMain.lua the
//                                               } editor scenes (their editor script set)
//   Proto/...                  protobuf schemas } below the content folder ("Lua/Main.lua")
//   Data/...                   data tables (*.bytes), the data archive ("Data/Songs.bytes")
//
// Every name is relative, "/"-separated, without empty, "." or ".." segments; names that differ
// only in letter case are one name (resource keys and archive lookups ignore case), so such
// pairs are refused. Read throws PackError naming the file and what is wrong with it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ContentSettings {
    bool MiniBuild = false;
    bool SelectIp = false;
    bool Debug = false;
    std::string UploadLogUrl;
    std::string DownloadName;
};

// The distribution channel the package is built for, as the gateway names it; the patch folder's
// "patchs.txt" lists its package under these. Each member may be left out: the defaults are the
// development gateway's channel.
struct ContentChannel {
    std::string sdk = "zorv";
    std::string platform = "linux";
    std::string source = "demo";
};

struct ContentBundle {
    // The name whose key addresses the bundle: one of its assets, or a name of its own (a scene
    // is found by its scene name, "Login.scene", wherever its asset lies).
    std::string name;
    std::vector<std::string> assets;  // asset names inside it; the name first when it is one
    uint32_t type = 0;                // resource type bits
    std::string packageName;          // packaged file name when not the bundle file name
};

struct ContentRawFile {
    std::string name;  // asset name, packed as it is
    uint32_t type = 0;
};

struct ContentCombined {
    std::string name;                    // file name on the content server
    std::vector<std::string> resources;  // resource names, in file order
};

struct ContentFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct ContentFolder {
    std::string identifier;
    std::string versionName;
    int versionCode = 0;
    std::string clientVersion;  // decimal number, first field of "newversion.txt"
    std::string versionText;    // shown to players; third field of "newversion.txt"
    ContentSettings settings;
    ContentChannel channel;
    std::string resourceRoot;   // "/GameResources/" form: leading and trailing "/"
    std::vector<uint8_t> bundleKey;  // empty: packaged bundles stay plain

    std::vector<ContentBundle> bundles;  // declared groups, in declaration order
    std::vector<ContentRawFile> rawFiles;
    std::vector<ContentCombined> combined;

    std::map<std::string, std::vector<uint8_t>> assets;  // every asset by name
    std::vector<ContentFile> scripts;                    // Lua/ and Proto/, sorted by name
    std::vector<ContentFile> dataTables;                 // Data/, sorted by name

    static ContentFolder Read(const std::filesystem::path& folder);

    // The whole file; PackError naming it when it cannot be read.
    static std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
    // "2.5": digits with at most one dot between them, as client versions are written.
    static bool IsDecimalNumber(const std::string& text);
};

// The project folder every asset name is relative to, as it appears in resource paths.
inline constexpr const char* kAssetsFolder = "Assets/GameResources/";
