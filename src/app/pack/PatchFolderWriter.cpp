/*
 * Builds the patch server's files in memory from the bytes of two packages. ReadOld first checks
 * the old package by its manifest and yields its version and MD5; Files then makes the patch,
 * names it after that MD5 and describes both packages in the JSON text. Each check throws before
 * the result map is filled, so the caller gets the whole set or an exception.
 */
#include "app/pack/PatchFolderWriter.h"

#include <nlohmann/json.hpp>

#include "app/pack/ContentFolder.h"
#include "app/pack/ListWriter.h"
#include "app/pack/PackError.h"
#include "base/FileHelper.h"
#include "platform/codec/PatchMaker.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/ZipArchive.h"

namespace {

using nlohmann::ordered_json;

struct OldPackage {
    std::string clientVersion;
    std::string md5;
};

OldPackage ReadOld(const ContentFolder& content, const std::vector<uint8_t>& bytes, const std::string& name) {
    std::string error;
    const auto archive = engine::ZipArchive::OpenMemory(bytes, &error);
    if (!archive) throw PackError(name + ": not a package (" + error + ")");
    const auto* entry = archive->Find(engine::Package::kManifestEntry);
    std::vector<uint8_t> text;
    if (!entry || !archive->Read(*entry, text, &error, 1 << 20)) {
        throw PackError(name + ": no readable " + std::string(engine::Package::kManifestEntry));
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is no object;
    // member() then returns "" for each key, and the comparison with a non-empty identifier fails.
    const auto manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto member = [&](const char* key) {
        // A manifest that is no object yields its own end iterator, so the test below never
        // dereferences it.
        const auto it = manifest.is_object() ? manifest.find(key) : manifest.end();
        return it != manifest.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Checked before the version, so a package of another application is reported as that and not
    // as one lacking a version.
    if (member("identifier") != content.identifier) {
        throw PackError(name + ": not a package of " + content.identifier + " (its manifest names \"" +
                        member("identifier") + "\")");
    }
    OldPackage old;
    old.clientVersion = member("clientVersion");
    if (!ContentFolder::IsDecimalNumber(old.clientVersion)) {
        throw PackError(name + ": its manifest has no \"clientVersion\" (packages packed by this packer have it)");
    }
    old.md5 = FileHelper::GetMd5(bytes);
    return old;
}

// The name becomes a file name here and a URL on the client: letters, digits, '.', '_' and '-'.
bool IsPlainFileName(const std::string& name) {
    // The first character rules out ".", ".." and hidden names; the loop below leaves no path
    // separator.
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        // Explicit ranges keep the answer independent of the locale and refuse bytes above 0x7F.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> PatchFolderWriter::Files(const ContentFolder& content,
                                                                     const std::vector<uint8_t>& package,
                                                                     const std::vector<uint8_t>& oldPackage,
                                                                     const std::string& oldName) {
    const std::string& downloadName = content.settings.DownloadName;
    if (!IsPlainFileName(downloadName)) {
        throw PackError("settings \"DownloadName\" (\"" + downloadName +
                        "\") must be a plain file name for the patch folder's whole package");
    }
    const OldPackage old = ReadOld(content, oldPackage, oldName);
    std::string error;
    auto patch = codec::PatchMaker::Make(oldPackage, package, &error);
    if (!patch) throw PackError("patch from " + oldName + ": " + error);

    // The MD5 in the name gives patches from different old packages different names. A
    // DownloadName of "game" makes the whole package "_game.apk".
    const std::string patchName = "from_" + old.md5 + ".patch";
    const std::string packageName = "_" + downloadName + ".apk";
    // The members of the build this pack made; those of the other kind stay empty.
    const bool mini = content.settings.MiniBuild;
    const std::string md5 = FileHelper::GetMd5(package);
    const int32_t size = ListWriter::SizeKiB(package.size());
    const int32_t patchSize = ListWriter::SizeKiB(patch->size());
    // ordered_json keeps the members in the order written here, where plain json would sort them
    // by key.
    ordered_json entry = {
        {"oldVersion", old.clientVersion},
        {"patch_all", mini ? "" : patchName},
        {"oldmd5_all", mini ? "" : old.md5},
        {"size_all", mini ? 0 : patchSize},
        {"patch_mini", mini ? patchName : ""},
        {"oldmd5_mini", mini ? old.md5 : ""},
        {"size_mini", mini ? patchSize : 0},
    };
    // The entry is copied in, so it has to be complete by now. array() is spelled out because bare
    // braces around a single object could be read as the object itself.
    ordered_json channel = {
        {"sdk", content.channel.sdk},
        {"platform", content.channel.platform},
        {"source", content.channel.source},
        {"md5_all", mini ? "" : md5},
        {"size_all", mini ? 0 : size},
        {"md5_mini", mini ? md5 : ""},
        {"size_mini", mini ? size : 0},
        {"patchs", ordered_json::array({entry})},
    };
    const ordered_json config = {
        {"newVersion", content.clientVersion},
        {"channels", ordered_json::array({channel})},
    };
    const std::string text = config.dump(2) + "\n";

    std::map<std::string, std::vector<uint8_t>> files;
    files[kConfigFile].assign(text.begin(), text.end());
    // The patch's bytes are moved out here, so its size had to be taken earlier.
    files[patchName] = std::move(*patch);
    files[packageName] = package;
    return files;
}
