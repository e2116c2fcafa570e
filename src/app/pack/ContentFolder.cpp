/*
 * Loads a content folder from disk into one checked ContentFolder value, or throws a PackError.
 * Read parses content.json first, because its "base" entry decides which folder layers count;
 * ReadTree then lists and loads each part of a layer, and ReadLayers merges the layers. Assets are
 * loaded and atlases expanded before the bundle and file entries are checked, since those checks
 * look names up in content.assets. The JSON helpers take a `where` text that grows with the
 * nesting, so that an error points at the entry concerned.
 */
#include "app/pack/ContentFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <system_error>

#include "app/pack/AtlasAssets.h"
#include "app/pack/ContentJson.h"
#include "app/pack/PackError.h"
#include "app/pack/ParallelFor.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/TextCase.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Sizes the buffer by fstat but reads on to the end of the file, so a size that changes meanwhile
// does no harm. Found as 10 bytes and now 12: the buffer takes 10, `more` brings 2, and done ends
// at 12. Shrunk to 7: read returns 0 at done = 7 and the last resize cuts the buffer to 7.
std::vector<uint8_t> ContentFolder::ReadBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PackError(file.string() + ": cannot be read");
    struct stat info {};
    std::vector<uint8_t> bytes;
    bool ok = ::fstat(fd, &info) == 0;
    // The clamp comes before the cast, as a negative size would turn into a huge size_t. A size of
    // 0 still leads to a read, through `more`.
    if (ok) bytes.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
    size_t done = 0;
    uint8_t more[4096];  // past the size found, should the file have grown meanwhile
    while (ok) {
        // A full buffer would make a zero-length read, whose result 0 looks like the end of the
        // file. Reading into `more` instead tells a real end from a file that has grown.
        const bool inside = done < bytes.size();
        const ssize_t n = inside ? ::read(fd, bytes.data() + done, bytes.size() - done) : ::read(fd, more, sizeof more);
        // A signal before any byte arrived is no failure; `done` is unchanged, so the same read is
        // simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!inside) bytes.insert(bytes.end(), more, more + n);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Thrown only after the close above, so that a failed read does not leave the descriptor open.
    if (!ok) throw PackError(file.string() + ": cannot be read");
    bytes.resize(done);
    return bytes;
}

bool ContentFolder::IsDecimalNumber(const std::string& text) {
    size_t digits = 0;
    size_t dots = 0;
    for (const char c : text) {
        // The cast is needed because std::isdigit is undefined for negative values, which a plain
        // char holds for bytes from 0x80 up where char is signed.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c == '.') {
            ++dots;
        } else {
            return false;
        }
    }
    // "2.5" passes with two digits and one dot; "1.2.3", ".5" and "2." fail. The digit test stands
    // first so that front() and back() are not reached for an empty text.
    return digits > 0 && dots <= 1 && text.front() != '.' && text.back() != '.';
}

namespace {

constexpr const char* kManifest = "content.json";

// A relative "/"-separated name that stays below the folder it is joined to.
bool IsSafeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Backslash and colon are refused because some platforms read them as separator and drive
        // mark. Comparing the unsigned value lets bytes from 0x80 up pass, so UTF-8 names are
        // usable; as a signed char they would count as below 0x20.
        if (c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    size_t start = 0;
    // Walks the segments between slashes. In "a//b" the first is "a" (0 to 1); the next starts at
    // 2, where find meets a slash at once, so it is empty and the name is refused.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

void CheckName(const std::string& name, const std::string& where) {
    if (!IsSafeName(name)) {
        throw PackError(where + ": \"" + name +
                        "\" is not a usable name (relative, \"/\" separators, no empty, \".\" or \"..\" parts)");
    }
}

// Every regular file below root, by its name relative to base, sorted. Hidden files (editor and
// version-control leftovers) are skipped; links and other special files are refused so that a
// content folder cannot pull in files from elsewhere. The folders are listed first, then the
// files read on a few threads.
std::vector<ContentFile> ReadTree(const fs::path& base, const fs::path& root) {
    std::vector<ContentFile> files;
    std::error_code ec;
    // A missing folder gives an empty list, since a layer need not have each part; Read decides
    // which parts must not be empty.
    if (!fs::exists(root, ec)) return files;
    // symlink_status looks at the entry itself, so a root that is a link to a folder is refused as
    // well.
    if (!fs::is_directory(fs::symlink_status(root))) throw PackError(root.string() + ": is not a folder");
    std::set<std::string> seenLower;
    std::string prefix = base.native();
    // An asset root already ends in "/", taken over from kAssetsFolder, while a layer folder
    // usually does not. A doubled slash would keep the prefix from matching the listed paths.
    if (!prefix.ends_with('/')) prefix += '/';
    // Without the follow option the iterator does not enter linked folders; such a link comes up
    // as an entry of its own and fails the regular-file test below.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) throw PackError(root.string() + ": cannot be listed: " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw PackError(root.string() + ": cannot be listed: " + ec.message());
        const fs::path& p = it->path();
        const std::string leaf = p.filename().string();
        // The listing's own file type where the file system gives one, else one lstat.
        const auto status = it->symlink_status(ec);
        if (ec) throw PackError(p.string() + ": cannot be examined: " + ec.message());
        if (!leaf.empty() && leaf.front() == '.') {
            // Skipping the entry alone would not do: the files in a hidden folder have ordinary
            // leaf names and would still be listed.
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_directory(status)) continue;
        // The listing's paths start with root, and so with base.
        const std::string& full = p.native();
        // With base "/c" the prefix is "/c/", so "/c/Lua/Main.lua" becomes "Lua/Main.lua". Cutting
        // the string saves a path computation per file; the slower form covers paths spelled
        // differently from base.
        const std::string name = full.starts_with(prefix) ? full.substr(prefix.size()) : p.lexically_relative(base).generic_string();
        if (!fs::is_regular_file(status)) throw PackError(p.string() + ": is not a regular file (links are not followed)");
        CheckName(name, base.string());
        // Compares whole names, folders included: "UI/A.png" and "ui/a.png" clash, "UI/A.png" and
        // "Map/a.png" do not.
        if (!seenLower.insert(Base::ToLowerText(name)).second) {
            throw PackError(p.string() + ": another file has the same name apart from letter case");
        }
        files.push_back({name, {}});
    }
    // The list has its final length by now and each call writes to its own element only, so the
    // reads need no lock. Adding to `files` during this step would break that.
    ParallelFor(files.size(), [&](size_t i) { files[i].bytes = ContentFolder::ReadBytes(base / files[i].name); });
    // Directory listings come in no fixed order; sorting makes the result the same on each
    // machine.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// The files of one part of a content folder over its layers (a base folder first, then the
// folder itself): a later layer's file replaces an earlier one of the same name, letter case
// aside. `part` is the subfolder; names are relative to the layer, or to the part itself.
std::vector<ContentFile> ReadLayers(const std::vector<fs::path>& layers, const fs::path& part, bool namesBelowPart) {
    if (layers.size() == 1) {  // sorted and free of names that differ in case only already
        const fs::path root = layers.front() / part;
        // The base chosen here decides the names: "UI/Logo.png" when they are relative to the
        // part, "Lua/Main.lua" when relative to the layer.
        return ReadTree(namesBelowPart ? root : layers.front(), root);
    }
    std::map<std::string, ContentFile> byLowerName;
    for (const fs::path& layer : layers) {
        const fs::path root = layer / part;
        for (auto& file : ReadTree(namesBelowPart ? root : layer, root)) {
            // insert_or_assign lets the later layer win, where emplace would keep the base
            // folder's file. The whole ContentFile is replaced, so the name takes the later
            // layer's spelling too: "ui/logo.png" over "UI/Logo.png" leaves "ui/logo.png".
            byLowerName.insert_or_assign(Base::ToLowerText(file.name), std::move(file));
        }
    }
    std::vector<ContentFile> files;
    for (auto& [lower, file] : byLowerName) files.push_back(std::move(file));
    // The map is ordered by lower-case name, which is not the order promised: "B.lua" sorts before
    // "a.lua" by its bytes but after it in lower case.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// Returns a reference into `object`, so the result is valid only as long as the parsed document
// is.
const json& Member(const json& object, const char* name, json::value_t type, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) throw PackError(where + ": \"" + name + "\" is missing");
    // The JSON library stores a parsed 5 as number_unsigned, not number_integer. A plain type
    // comparison would refuse it, while is_number_integer accepts both kinds.
    const bool ok = type == json::value_t::number_integer ? it->is_number_integer() : it->type() == type;
    if (!ok) throw PackError(where + ": \"" + name + "\" has the wrong type (" + it->type_name() + ")");
    return *it;
}

// The fallback stands in for an absent member only. One that is present must be a string even when
// it is optional, so null is an error and not a way to ask for the default.
std::string StringMember(const json& object, const char* name, const std::string& where, bool required = true,
                         const std::string& fallback = {}) {
    if (!required && !object.contains(name)) return fallback;
    return Member(object, name, json::value_t::string, where).get<std::string>();
}

// Absent means false; a present value must be a real JSON boolean, so 1 or "true" is refused.
bool BoolMember(const json& object, const char* name, const std::string& where) {
    if (!object.contains(name)) return false;
    return Member(object, name, json::value_t::boolean, where).get<bool>();
}

// The union of the named flags; "Unpackage" is the packer's to set, not the content's.
uint32_t ParseType(const json& object, const std::string& where) {
    if (!object.contains("type")) return 0;
    const json& list = Member(object, "type", json::value_t::array, where);
    uint32_t bits = 0;
    for (const auto& item : list) {
        Base::ResourceType value{};
        // The string test must come first, because get<std::string>() on another type throws the
        // JSON library's own exception instead of a PackError.
        if (!item.is_string() || !Base::ResourceType_Parse(item.get<std::string>(), &value)) {
            throw PackError(where + ": unknown resource type " + ShownValue(item) +
                            " (Normal, Install, Optional, Optional_1 ... Optional_28)");
        }
        if (value == Base::Unpackage) throw PackError(where + ": \"Unpackage\" is set by the packer for \"files\"");
        // Flags are joined by OR, so naming one twice changes nothing, and an empty list gives 0
        // just as a missing "type" does.
        bits |= static_cast<uint32_t>(value);
    }
    return bits;
}

// The packaged resource root as the client derives it from "root.txt", with the trailing "/"
// that file names are joined to.
std::string NormaliseRoot(std::string root, const std::string& where) {
    // Backslashes are turned first so that the trimming below sees them too: "\GameResources\"
    // becomes "/GameResources/", then "GameResources", and gets its outer slashes back at the end.
    std::replace(root.begin(), root.end(), '\\', '/');
    while (!root.empty() && root.front() == '/') root.erase(root.begin());
    while (!root.empty() && root.back() == '/') root.pop_back();
    // A root made of slashes only, such as "/", also ends up here.
    if (root.empty()) throw PackError(where + ": \"resourceRoot\" is empty");
    for (const char c : root) {
        if (static_cast<unsigned char>(c) >= 0x80 || std::isspace(static_cast<unsigned char>(c))) {
            throw PackError(where + ": \"resourceRoot\" must be ASCII without spaces");
        }
    }
    // Checked while the outer slashes are off, as CheckName refuses a leading or trailing one.
    // Inner faults such as "a//b" or ".." are caught here.
    CheckName(root, where + " resourceRoot");
    return "/" + root + "/";
}

// An absent list and an empty one give the same result, so a caller that needs entries must test
// for that. Order and repeats are kept.
std::vector<std::string> StringList(const json& object, const char* name, const std::string& where) {
    std::vector<std::string> out;
    if (!object.contains(name)) return out;
    for (const auto& item : Member(object, name, json::value_t::array, where)) {
        if (!item.is_string()) throw PackError(where + ": \"" + name + "\" must hold names, found " + ShownValue(item));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Checks the form first, so that a malformed name is reported as such and not as missing. The
// lookup is exact: "ui/logo.png" does not find "UI/Logo.png".
void RequireAsset(const ContentFolder& content, const std::string& name, const std::string& where) {
    CheckName(name, where);
    if (!content.assets.count(name)) {
        throw PackError(where + ": asset \"" + name + "\" not found in " + kAssetsFolder);
    }
}

}  // namespace

ContentFolder ContentFolder::Read(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw PackError(folder.string() + ": is not a content folder");
    const fs::path manifestPath = folder / kManifest;
    if (!fs::is_regular_file(manifestPath, ec)) throw PackError(manifestPath.string() + ": missing");
    const std::string where = manifestPath.string();

    const std::vector<uint8_t> manifestBytes = ReadBytes(manifestPath);
    const json manifest = ParseContentJson(manifestBytes, where);
    if (!manifest.is_object()) throw PackError(where + ": must hold a JSON object");

    ContentFolder content;
    content.identifier = StringMember(manifest, "identifier", where);
    content.versionName = StringMember(manifest, "versionName", where);
    const auto& code = Member(manifest, "versionCode", json::value_t::number_integer, where);
    // The range is tested on 64 bits, before the narrowing to int: 2147483648 is refused here,
    // where the cast alone would make it negative.
    if (code.get<int64_t>() < 1 || code.get<int64_t>() > INT32_MAX) throw PackError(where + ": \"versionCode\" must be 1 or more");
    content.versionCode = static_cast<int>(code.get<int64_t>());
    content.clientVersion = StringMember(manifest, "clientVersion", where);
    if (!IsDecimalNumber(content.clientVersion)) {
        throw PackError(where + ": \"clientVersion\" must be a decimal number such as 2.5");
    }
    // Needs versionName to be read already. The inherited text is held to the same rule, so a
    // versionName of "1.0 beta" requires a versionText of its own.
    content.versionText = StringMember(manifest, "versionText", where, false, content.versionName);
    // "newversion.txt" is three fields separated by single spaces.
    if (content.versionText.empty() ||
        std::any_of(content.versionText.begin(), content.versionText.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; })) {
        throw PackError(where + ": \"versionText\" (default: versionName) must be ASCII without spaces");
    }
    // IsSafeName permits inner slashes, so "com/zorv" is only stopped by the separate search for
    // one.
    if (content.identifier.empty() || !IsSafeName(content.identifier) || content.identifier.find('/') != std::string::npos) {
        throw PackError(where + ": \"identifier\" must be a plain name such as com.zorv.demo");
    }

    if (manifest.contains("settings")) {
        const json& s = Member(manifest, "settings", json::value_t::object, where);
        const std::string swhere = where + " settings";
        content.settings.MiniBuild = BoolMember(s, "MiniBuild", swhere);
        content.settings.SelectIp = BoolMember(s, "SelectIp", swhere);
        content.settings.Debug = BoolMember(s, "Debug", swhere);
        content.settings.UploadLogUrl = StringMember(s, "UploadLogUrl", swhere, false);
        content.settings.DownloadName = StringMember(s, "DownloadName", swhere, false);
    }
    if (manifest.contains("channel")) {
        const json& c = Member(manifest, "channel", json::value_t::object, where);
        const std::string cwhere = where + " channel";
        // The current value is passed as fallback, so a "channel" giving only "platform" keeps the
        // default sdk and source.
        content.channel.sdk = StringMember(c, "sdk", cwhere, false, content.channel.sdk);
        content.channel.platform = StringMember(c, "platform", cwhere, false, content.channel.platform);
        content.channel.source = StringMember(c, "source", cwhere, false, content.channel.source);
    }
    content.resourceRoot = NormaliseRoot(StringMember(manifest, "resourceRoot", where, false, "/GameResources/"), where);
    const std::string key = StringMember(manifest, "bundleKey", where, false);
    // size() counts bytes, not characters: 100 characters of three UTF-8 bytes each make 300 and
    // are refused.
    if (key.size() > 256) throw PackError(where + ": \"bundleKey\" is longer than an RC4 key can be (256 bytes)");
    content.bundleKey.assign(key.begin(), key.end());

    // A folder may be a later version of another: "base" names that folder (relative to this
    // one), whose files count unless this folder has its own of the same name. One level only.
    std::vector<fs::path> layers;
    const std::string base = StringMember(manifest, "base", where, false);
    if (!base.empty()) {
        // Resolves ".." in the text of the path: for folder "packs/v2" and base "../v1" the result
        // is "packs/v1". The base's own content.json is not read, so versions, settings and groups
        // come from this folder's manifest alone.
        const fs::path baseFolder = (folder / base).lexically_normal();
        if (!fs::is_directory(baseFolder, ec)) throw PackError(where + ": \"base\" " + base + " is not a folder");
        layers.push_back(baseFolder);
    }
    // Must be added last, because ReadLayers lets later layers replace earlier ones.
    layers.push_back(folder);

    for (auto& file : ReadLayers(layers, kAssetsFolder, true)) {
        content.assets.emplace(std::move(file.name), std::move(file.bytes));
    }
    // Runs before the groups below are checked, so that "bundles" and "files" can name the sprites
    // made here.
    ExpandAtlases(content.assets);
    content.scripts = ReadLayers(layers, "Lua", false);
    // Names keep their "Lua/" or "Proto/" start, so files from the two folders cannot collide in
    // the shared list.
    for (auto& file : ReadLayers(layers, "Proto", false)) content.scripts.push_back(std::move(file));
    std::sort(content.scripts.begin(), content.scripts.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (content.scripts.empty()) throw PackError((folder / "Lua").string() + ": no scripts (the game needs Lua/Main.lua, the editor scenes Lua/EditMain.lua)");
    // A missing or empty Data folder is accepted and leaves the list empty, unlike the scripts
    // above.
    content.dataTables = ReadLayers(layers, "Data", false);
    for (const auto& table : content.dataTables) {
        if (!table.name.ends_with(".bytes")) {
            throw PackError((folder / table.name).string() + ": data tables end in \".bytes\" (the client looks them up so)");
        }
    }

    // Shared by the bundle and file loops, which is what keeps an asset from being packed by two
    // entries.
    std::set<std::string> claimed;
    auto claim = [&](const std::string& name, const std::string& w) {
        if (!claimed.insert(name).second) throw PackError(w + ": asset \"" + name + "\" is already in another bundle or file");
    };
    if (manifest.contains("bundles")) {
        size_t index = 0;
        for (const auto& b : Member(manifest, "bundles", json::value_t::array, where)) {
            const std::string bwhere = where + " bundles[" + std::to_string(index++) + "]";
            if (!b.is_object()) throw PackError(bwhere + ": must be an object");
            ContentBundle bundle;
            bundle.name = StringMember(b, "name", bwhere);
            CheckName(bundle.name, bwhere + " name");
            // Puts the bundle's own name first when it is an asset, as ContentBundle::assets
            // requires. A name such as "Login.scene" that matches no asset adds nothing, and the
            // bundle then needs entries in "assets".
            if (content.assets.count(bundle.name)) bundle.assets.push_back(bundle.name);
            for (auto& asset : StringList(b, "assets", bwhere)) {
                RequireAsset(content, asset, bwhere);
                // Drops repeats within the bundle, including its own name listed again: name
                // "UI/Logo.png" with assets "UI/Logo.png" and "UI/Back.png" gives two entries, not
                // three.
                if (std::find(bundle.assets.begin(), bundle.assets.end(), asset) == bundle.assets.end()) {
                    bundle.assets.push_back(std::move(asset));
                }
            }
            if (bundle.assets.empty()) {
                throw PackError(bwhere + ": \"" + bundle.name + "\" is no asset and \"assets\" names none");
            }
            // Claims only after the repeats are gone; done inside the loop above, a harmless
            // repeat would be reported as a clash with another bundle.
            for (const auto& asset : bundle.assets) claim(asset, bwhere);
            bundle.type = ParseType(b, bwhere);
            bundle.packageName = StringMember(b, "packageName", bwhere, false);
            // Empty means that the bundle file name is used, so only a given name is checked.
            if (!bundle.packageName.empty()) CheckName(bundle.packageName, bwhere + " packageName");
            content.bundles.push_back(std::move(bundle));
        }
    }
    if (manifest.contains("files")) {
        size_t index = 0;
        for (const auto& f : Member(manifest, "files", json::value_t::array, where)) {
            const std::string fwhere = where + " files[" + std::to_string(index++) + "]";
            if (!f.is_object()) throw PackError(fwhere + ": must be an object");
            ContentRawFile raw;
            raw.name = StringMember(f, "name", fwhere);
            RequireAsset(content, raw.name, fwhere);
            // Fails for a file listed twice and for one already in a bundle. As bundles are
            // claimed first, the error then points at the "files" entry.
            claim(raw.name, fwhere);
            raw.type = ParseType(f, fwhere);
            content.rawFiles.push_back(std::move(raw));
        }
    }
    if (manifest.contains("combined")) {
        size_t index = 0;
        for (const auto& c : Member(manifest, "combined", json::value_t::array, where)) {
            const std::string cwhere = where + " combined[" + std::to_string(index++) + "]";
            if (!c.is_object()) throw PackError(cwhere + ": must be an object");
            ContentCombined group;
            group.name = StringMember(c, "name", cwhere);
            // The name must be a single file name, so a slash is refused on top of the usual name
            // rules.
            if (!IsSafeName(group.name) || group.name.find('/') != std::string::npos) {
                throw PackError(cwhere + ": \"" + group.name + "\" must be a plain file name");
            }
            // Only the form is checked here: the names are not compared with assets or bundles,
            // and their order is kept because it is the order in the combined file.
            group.resources = StringList(c, "resources", cwhere);
            if (group.resources.empty()) throw PackError(cwhere + ": \"resources\" is empty");
            content.combined.push_back(std::move(group));
        }
    }
    return content;
}
