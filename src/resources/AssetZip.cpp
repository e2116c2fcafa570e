/*
 * Serves the files of one zip by lower-cased name from a reader that other objects may share. Init
 * fills mOwnKeys with the names the archive's own index cannot key, and Lookup then tries those
 * keys before the archive's index for each request by name. mLock guards the members, and the
 * shared reader's own lock is taken inside it around reads of the archive file. The entry pointers
 * in mOwnKeys and mRefused point into the shared archive, so Release drops them together with it.
 */
#include "resources/AssetZip.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "log/Debugger.h"
#include "resources/TextCase.h"

namespace {

using engine::ZipArchive;

// "Res\Icon.PNG" becomes "res/icon.png".
std::string IndexName(std::string_view name) {
    std::string normalized(name);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return Base::ToLowerText(normalized);
}

void LogInitError(const std::string& message, const std::string& path) {
    Debugger::LogError("AssetZip.init error!" + message + ",StackTrace:  at Base.AssetZip.Init(" + path + ")");
}

// The archive's file entries in archive order, those named with backslashes among them.
std::vector<const ZipArchive::Entry*> InArchiveOrder(const ZipArchive& archive) {
    // Joining the two lists can give indexes such as 0, 2, 1, so they are sorted by index again.
    // Without backslash names the first list is used in the order it has.
    std::vector<const ZipArchive::Entry*> all;
    all.reserve(archive.entries().size() + archive.backslashNamed().size());
    for (const auto& e : archive.entries()) all.push_back(&e);
    for (const auto& e : archive.backslashNamed()) all.push_back(&e);
    if (!archive.backslashNamed().empty()) {
        std::sort(all.begin(), all.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
    }
    return all;
}

// A name of ASCII characters with "/" separators: the archive's own folded name is its key.
bool KeyedByArchive(std::string_view name) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass as below 0x80 without
    // the cast.
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\\'; });
}

// The reader's fault, said the way this class has always said it after "refused: ".
std::string RefusalText(const std::string& fault) {
    // "holds more than 10 bytes" becomes "it inflates past 10 bytes"; the space after the prefix
    // comes along with the rest of the fault.
    constexpr std::string_view kOverflow = "holds more than";
    if (fault.compare(0, kOverflow.size(), kOverflow) == 0) return "it inflates past" + fault.substr(kOverflow.size());
    return "it " + fault;
}

}  // namespace

AssetZip::~AssetZip() { Release(); }

void AssetZip::Init(const std::string& filepath) {
    // Released first, so that a missing or unreadable file leaves the archive closed and not still
    // serving the previous one.
    Release();
    std::error_code ec;
    if (!std::filesystem::exists(filepath, ec)) return;
    std::string error;
    // Opened before mLock is taken: other threads see a closed archive meanwhile and do not wait
    // for the directory to be read.
    std::shared_ptr<ZipArchive::Shared> shared = ZipArchive::OpenShared(filepath, &error);
    if (!shared) {
        LogInitError(error, filepath);
        return;
    }
    std::lock_guard<std::mutex> guard(mLock);
    // Most names are keyed by the archive's own index; only the others get keys of their own.
    // Between two entries of one key the first in the archive is served, as a name lookup would.
    const ZipArchive& archive = *shared->archive;
    for (const ZipArchive::Entry* entry : InArchiveOrder(archive)) {
        if (KeyedByArchive(entry->name)) continue;
        std::string key = IndexName(entry->name);
        // Lookup prefers own keys, so adding one hides a plain entry of the same name. With "A\b"
        // at index 3 and "a/b" at index 5 the key is added and entry 3 is served; with "a/b" at
        // index 1 it is skipped and the archive's index answers.
        const ZipArchive::Entry* earlier = KeyedByArchive(key) ? archive.FindLower(key) : nullptr;
        if (earlier && earlier->index < entry->index) continue;
        // emplace keeps a key that is already there, so walking in archive order lets the first of
        // two such entries win.
        mOwnKeys.emplace(std::move(key), entry);
    }
    // Moving the pointer leaves the archive object in place, so the entry pointers just stored
    // stay valid for as long as mZipfile holds it.
    mZipfile = std::move(shared);
    mPath = filepath;
}

bool AssetZip::IsOpen() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mZipfile != nullptr;
}

std::string AssetZip::Path() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mPath;
}

// The caller holds mLock, and the returned pointer is good only while mZipfile keeps this archive.
const ZipArchive::Entry* AssetZip::Lookup(std::string_view file) const {
    if (!mZipfile) return nullptr;
    // Backslashes in the request are not converted, so "a\b" does not find an entry keyed "a/b".
    const std::string key = Base::ToLowerText(file);
    if (const auto own = mOwnKeys.find(key); own != mOwnKeys.end()) return own->second;
    const ZipArchive::Entry* entry = KeyedByArchive(key) ? mZipfile->archive->FindLower(key) : nullptr;
    // An entry named outside ASCII is found by its own key only.
    return entry && KeyedByArchive(entry->name) ? entry : nullptr;
}

std::optional<std::string> AssetZip::ReadEntry(const ZipArchive::Entry& entry, uint64_t maxSize, Refused& refusal) {
    // A size equal to the limit passes. This refusal is marked as not found by reading, so a later
    // call with a higher limit can still read the entry.
    if (entry.size > maxSize) {
        refusal = {"it declares " + std::to_string(entry.size) + " bytes, more than the " + std::to_string(maxSize) +
                       " allowed for it",
                   false};
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::string fault;
    bool read = false;
    {
        // mLock covers only this object, while other users of the same file share the reader; its
        // own lock keeps their reads apart. It is always taken after mLock here, and the reverse
        // order could deadlock.
        std::lock_guard<std::mutex> hold(mZipfile->lock);
        read = mZipfile->archive->ReadData(entry, bytes, fault);
    }
    if (!read) {
        refusal = {RefusalText(fault), true};
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<std::istream> AssetZip::FindFileStream(std::string_view file, uint64_t maxSize) {
    std::lock_guard<std::mutex> guard(mLock);
    const ZipArchive::Entry* entry = Lookup(file);
    if (!entry) {
        Debugger::LogError("file: " + std::string(file) + " not find!");
        return nullptr;
    }
    // Only a refusal found by reading is final; one for size falls through and is checked against
    // this call's maxSize.
    if (const auto refused = mRefused.find(entry); refused != mRefused.end() && refused->second.byData) {
        Debugger::LogError("file: " + std::string(file) + " was refused: " + refused->second.why);
        return nullptr;
    }
    // An exception, such as bad_alloc for a large entry, becomes a logged null result. It records
    // no refusal, so the next request tries again.
    try {
        Refused refusal;
        std::optional<std::string> bytes = ReadEntry(*entry, maxSize, refusal);
        if (!bytes) {
            Debugger::LogError("file: " + std::string(file) + " refused: " + refusal.why);
            // Keyed by entry, so requests that differ only in case share one reason. A newer
            // refusal replaces the older, and a later successful read does not erase it.
            mRefused[entry] = std::move(refusal);
            return nullptr;
        }
        return std::make_unique<std::istringstream>(std::move(*bytes), std::ios::in | std::ios::binary);
    } catch (const std::exception& e) {
        Debugger::LogException("file: " + std::string(file) + " cannot be read: " + e.what());
        return nullptr;
    }
}

bool AssetZip::ExistsFile(std::string_view file) const {
    std::lock_guard<std::mutex> guard(mLock);
    return Lookup(file) != nullptr;
}

std::string AssetZip::Refusal(std::string_view file) const {
    std::lock_guard<std::mutex> guard(mLock);
    const ZipArchive::Entry* entry = Lookup(file);
    // A name that is not in the archive gives the same empty text as an entry that was never
    // refused.
    const auto refused = entry ? mRefused.find(entry) : mRefused.end();
    return refused == mRefused.end() ? std::string() : refused->second.why;
}

void AssetZip::EachAllFile(const std::function<void(const std::string&)>& fun) const {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mZipfile) {
            for (const ZipArchive::Entry* entry : InArchiveOrder(*mZipfile->archive)) {
                std::string key = KeyedByArchive(entry->name) ? entry->lower : IndexName(entry->name);
                // An entry hidden by another of the same key is left out, so each name is reported
                // once and is one that a lookup serves.
                if (Lookup(key) == entry) names.push_back(std::move(key));
            }
        }
    }
    // Called without the lock so that fun may use this archive.
    for (const auto& name : names) fun(name);
}

bool AssetZip::GetStoredDataOffset(std::string_view file, int64_t& offset) const {
    offset = 0;
    std::lock_guard<std::mutex> guard(mLock);
    const ZipArchive::Entry* entry = Lookup(file);
    // In the zip format method 0 means stored and flag bit 0 means encrypted; otherwise the bytes
    // at the offset would not be the file's contents.
    if (!entry || entry->method != 0 || (entry->flags & 1) != 0) return false;
    uint64_t start = 0;
    std::string fault;
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(mZipfile->lock);
        found = mZipfile->archive->DataStart(*entry, start, fault);
    }
    // A start above INT64_MAX would turn negative in the signed offset.
    if (!found || start > static_cast<uint64_t>(INT64_MAX)) {
        Debugger::LogError("file: " + std::string(file) + " has no readable data offset in " + mPath + ": " +
                           (found ? "it lies past 2^63" : "it " + fault));
        return false;
    }
    offset = static_cast<int64_t>(start);
    return true;
}

void AssetZip::Release() {
    // Declared before the guard and so destroyed after it: if this was the last reference, the
    // archive closes with mLock already free.
    std::shared_ptr<engine::ZipArchive::Shared> released;
    std::lock_guard<std::mutex> guard(mLock);
    released.swap(mZipfile);
    mPath.clear();
    mOwnKeys.clear();
    // Refusals are keyed by address, which an entry of the next archive could reuse.
    mRefused.clear();
}
