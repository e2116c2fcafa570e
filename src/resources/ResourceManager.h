#pragma once
// ResourceManager: finds, loads and keeps the game's resources.
//
// This header holds the resource list file operations: reading and writing the lists and the
// package file names, the resource key of an asset name, the bundle file name of a key, and the
// packaged resource root named by "root.txt".
//
// Invariant: every list entry that leaves a load has a key of exactly 32 lower-case hexadecimal
// digits and a suffix without "/", "\" or "..", so a bundle file name made from it always stays
// below the folder it is joined to. Entries that break this are dropped with an error at load,
// whatever the list's source (package, data folder or content server).
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace Base {

class NewResourceDatas;
class ResourcePaths;

class ResourceManager {
public:
    // Nothing (quietly) when the file does not exist; nothing (exception logged) when it cannot
    // be read or parsed. An empty file is a list without entries.
    static std::unique_ptr<NewResourceDatas> LoadResourceDatas(const std::string& path);
    static std::unique_ptr<NewResourceDatas> LoadResourceDatas(std::istream& stream);
    // Creates or truncates the file. False (error logged) when it cannot be written.
    static bool SaveResourceDatas(const std::string& path, const NewResourceDatas& datas);
    // Replaces the data folder's "NewResourceList.ab" so that a reader sees either the old list or
    // the whole new one: the list is written to "NewResourceList.ab.ab" first and moved over it.
    static bool SaveCurrentList(const std::string& dataFolder, const NewResourceDatas& datas);

    static std::unique_ptr<ResourcePaths> LoadResourcePaths(const std::string& path);
    static std::unique_ptr<ResourcePaths> LoadResourcePaths(std::istream& stream);

    // Key prefix folder, "/", key, then the suffix or ".ab" when it is empty: "0a/0a1b….ab".
    // Empty (error logged) for a key or suffix that would leave the folder.
    static std::string GetResourceFileName(std::string_view key, std::string_view suffix = {});

    // MD5 of the lower-cased asset name (UTF-8) as 32 lower-case hexadecimal digits. Whether the
    // key names a resource is up to the current list.
    static std::string ResourceKeyOf(std::string_view assetName);
    // Exactly 32 lower-case hexadecimal digits.
    static bool IsValidResourceKey(std::string_view key);
    // A suffix that keeps a bundle file name in its folder: no "/", "\", ".." or NUL.
    static bool IsSafeSuffix(std::string_view suffix);

    static constexpr std::string_view kDefaultRoot = "/GameResources/";
    struct PackagedRoot {
        std::string root;           // starts with "/", e.g. "/GameResources/"
        std::string streamingPath;  // the root without its first character, e.g. "GameResources/"
    };
    // The content of "root.txt": ASCII, trimmed, backslashes made "/", a leading "/" added when
    // missing. No trailing "/" is added.
    static PackagedRoot ParseRootText(std::string_view text);
    static PackagedRoot DefaultRoot();
};

}  // namespace Base
