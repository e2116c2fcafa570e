/*
 * Turns a bundle file's bytes into a BundleData: checks the checksum, opens the archive, reads its
 * index, and validates the records before reading the entries they name. Names are also stored in
 * lower-case and shortened forms for look-up. Entry bytes are read once and shared between assets
 * that name the same entry, and JSON entries are parsed last. A failure at any stage returns false
 * with the reason in error, and out may then be partly filled, so it must not be used.
 */
#include "platform/engine/assets/BundleData.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/BundleIndex.h"
#include "platform/engine/assets/JsonNesting.h"
#include "platform/engine/assets/ZipArchive.h"

namespace engine {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "ui/logo.png" becomes "ui/logo"; "v1.2/readme" stays whole, since its dot belongs to a folder.
std::string WithoutExtension(const std::string& s) {
    const size_t slash = s.rfind('/');
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s;
    return s.substr(0, dot);
}

bool IsJsonEntry(const std::string& type) {
    const AssetTypeInfo* info = AssetTypes::Find(type);
    return info != nullptr && info->entry == AssetEntry::Json;
}

// The document, or discarded when the text is no JSON or nests too deep to handle safely.
nlohmann::json ParseBounded(const std::vector<uint8_t>& text) {
    // Nesting is measured on the raw text, before the parser builds anything from it.
    if (FindJsonNestingPast(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // The last argument turns exceptions off, so bad text also comes back as a discarded value.
    // The caller's is_object() test then covers both failures.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

// The error pointer must not be null, as failures write through it. The progress callback may be
// empty.
bool ParseBundle(std::vector<uint8_t> bytes, uint32_t crc, BundleData& out, std::string* error,
                 const std::function<void(float)>& progress) {
    // A crc of 0 means no check was asked for. The sum has to be taken here, before the bytes are
    // moved into the archive.
    if (crc != 0) {
        const auto actual = static_cast<uint32_t>(crc32_z(0L, bytes.data(), bytes.size()));
        if (actual != crc) {
            *error = "CRC-32 mismatch: expected " + std::to_string(crc) + ", found " + std::to_string(actual);
            return false;
        }
    }
    std::unique_ptr<ZipArchive> zip = ZipArchive::OpenMemory(std::move(bytes), error);
    if (!zip) return false;
    const ZipArchive::Entry* indexEntry = zip->Find(AssetBundle::kIndexEntry);
    if (indexEntry == nullptr) {
        *error = "no index entry '" + std::string(AssetBundle::kIndexEntry) + "'";
        return false;
    }
    std::vector<uint8_t> indexBytes;
    // The index gets its own limit of 64 << 20 = 67108864 bytes, since the per-asset limits below
    // cannot apply yet.
    if (!zip->Read(*indexEntry, indexBytes, error, uint64_t{64} << 20)) return false;
    BundleIndex index;
    if (!ReadBundleIndex(indexBytes, index)) {
        *error = "the index is not a JSON object (or nests deeper than " + std::to_string(kMaxJsonNesting) + " levels)";
        return false;
    }
    if (index.format != AssetBundle::kFormat) {
        *error = "the index has no format or an unknown one (this engine reads format " +
                 std::to_string(AssetBundle::kFormat) + ")";
        return false;
    }
    // A missing name leaves out.name as it was; a name of the wrong kind is an error.
    if (index.nameGiven) {
        if (!index.name) {
            *error = "the index's name is not a string";
            return false;
        }
        out.name = std::move(*index.name);
    }
    if (!index.hasAssetList) {
        *error = "the index has no asset list";
        return false;
    }

    // Check every record and size first, read afterwards: a bad index costs no reading.
    // The entries the records name, each read once, and which of them each asset takes.
    std::vector<const ZipArchive::Entry*> entries;
    // Maps an entry to its position in entries. If assets A and B name entry X and C names Y,
    // entries is [X, Y] and assetEntry is [0, 0, 1].
    std::unordered_map<const ZipArchive::Entry*, size_t> entryAt;
    std::vector<size_t> assetEntry;
    // Names and types taken, as views into out.assets, which never grows past its reserve.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    const std::string root = Lower(AssetBundle::kAssetRoot);
    uint64_t total = 0;
    // The reserve is what keeps seen valid: growing the vector would move the assets, and the
    // characters of a short string can live inside the string object itself, leaving the views
    // dangling.
    out.assets.reserve(out.assets.size() + index.assets.size());
    for (BundleIndexRecord& a : index.assets) {
        if (!a.isObject || !a.name || !a.type || !a.entry) {
            *error = "an index record lacks its name, type or entry";
            return false;
        }
        BundleAsset asset;
        asset.name = std::move(*a.name);
        asset.type = std::move(*a.type);
        asset.entry = std::move(*a.entry);
        asset.meta = std::move(a.meta);
        if (asset.name.empty() || asset.name.find('\0') != std::string::npos) {
            *error = "an asset has an empty or invalid name";
            return false;
        }
        if (AssetTypes::Find(asset.type) == nullptr) {
            *error = "asset '" + asset.name + "' has the unknown type '" + asset.type + "'";
            return false;
        }
        if (!asset.meta.is_object()) {
            *error = "asset '" + asset.name + "': meta is not an object";
            return false;
        }
        if (!ZipArchive::IsSafeEntryName(asset.entry)) {
            *error = "asset '" + asset.name + "' names the unsafe entry '" + asset.entry + "'";
            return false;
        }
        asset.lower = Lower(asset.name);
        // Names clash without regard to letter case, but only within a type: "UI/Logo.png" and
        // "ui/logo.png" as Texture2D are duplicates, while the same name as a Sprite is accepted.
        if (seen.contains({asset.lower, asset.type})) {
            *error = "asset '" + asset.name + "' of type " + asset.type + " is listed twice";
            return false;
        }
        // For the root followed by "UI/Logo.png", shortLower is "ui/logo.png", shortNoExt
        // "ui/logo" and stem "logo". A name outside the root keeps its full path in the short
        // forms.
        asset.shortLower = asset.lower.compare(0, root.size(), root) == 0 ? asset.lower.substr(root.size()) : asset.lower;
        asset.lowerNoExt = WithoutExtension(asset.lower);
        asset.shortNoExt = WithoutExtension(asset.shortLower);
        const size_t slash = asset.shortNoExt.rfind('/');
        asset.stem = slash == std::string::npos ? asset.shortNoExt : asset.shortNoExt.substr(slash + 1);
        const ZipArchive::Entry* entry = zip->Find(asset.entry);
        // The index must spell the entry's name exactly, whatever Find() is willing to match.
        if (entry == nullptr || entry->name != asset.entry) {
            *error = "asset '" + asset.name + "' names the missing entry '" + asset.entry + "'";
            return false;
        }
        if (entry->size > AssetBundle::kMaxEntrySize) {
            *error = "entry '" + asset.entry + "' claims " + std::to_string(entry->size) + " bytes, over the limit";
            return false;
        }
        // When the entry is already known, emplace inserts nothing and at points to the earlier
        // position, so a shared entry adds to total once.
        const auto [at, fresh] = entryAt.emplace(entry, entries.size());
        if (fresh) {
            entries.push_back(entry);
            total += entry->size;
        }
        if (total > AssetBundle::kMaxBundleSize) {
            *error = "the entries claim more than " + std::to_string(AssetBundle::kMaxBundleSize) + " bytes together";
            return false;
        }
        if (asset.type == "Scene") out.hasScenes = true;
        assetEntry.push_back(at->second);
        out.assets.push_back(std::move(asset));
        // The views must refer to the strings stored in out.assets, so this waits until the asset
        // has been moved there; the local one is about to go.
        seen.emplace(out.assets.back().lower, out.assets.back().type);
    }

    // Read in the order of their names.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions instead of entries, because assetEntry holds indices into entries. With
    // entries [b, a] the order is [1, 0], yet read[0] still belongs to b.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a]->name < entries[b]->name; });
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> read(entries.size());
    uint64_t done = 0;
    for (const size_t i : order) {
        auto data = std::make_shared<std::vector<uint8_t>>();
        if (!zip->Read(*entries[i], *data, error, AssetBundle::kMaxEntrySize)) return false;
        read[i] = std::move(data);
        done += entries[i]->size;
        // Reported after each entry, by size: entries of 30 and then 10 bytes give 0.75 and 1. The
        // total is 0 when the entries are all empty, hence the guard against dividing by it.
        // Doubles are used because a float cannot hold byte counts past 16777216 exactly.
        if (progress && total > 0) progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
    }
    for (size_t a = 0; a < out.assets.size(); ++a) {
        BundleAsset& asset = out.assets[a];
        // Assets that share an entry share one buffer, but each JSON asset parses a document of
        // its own.
        asset.bytes = read[assetEntry[a]];
        if (!IsJsonEntry(asset.type)) continue;
        asset.document = ParseBounded(*asset.bytes);
        if (!asset.document.is_object()) {
            *error = "asset '" + asset.name + "' (" + asset.type + ") is not a JSON object (or nests deeper than " +
                     std::to_string(kMaxJsonNesting) + " levels)";
            return false;
        }
    }
    return true;
}

}  // namespace engine
