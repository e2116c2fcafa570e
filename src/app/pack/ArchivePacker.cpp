/*
 * Builds zip archives from named entries, in memory through libzip or streamed to a file, and can
 * wrap the in-memory form in the LZMA container and RC4. Both zip paths sort the entries by name
 * and refuse two of one name. The in-memory path lends libzip the entries' bytes until the archive
 * is closed, then reads the result back. The streaming path has four threads fetch data into a
 * ring of 256 slots while the calling thread writes the entries in order; one mutex and one
 * condition variable tie the two sides together.
 */
#include "app/pack/ArchivePacker.h"

#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>

#include "app/pack/PackError.h"
#include "app/pack/StreamingZipWriter.h"
#include "base/LzmaContainer.h"
#include "net/Rc4.h"

namespace {

constexpr uint32_t kFileMode = 0100644;  // regular file, rw-r--r--

std::string ZipMessage(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// What libzip leaves out for an archive without entries: the end of central directory alone.
std::vector<uint8_t> EmptyZip() {
    std::vector<uint8_t> out(22, 0);
    out[0] = 'P';
    out[1] = 'K';
    out[2] = 5;
    out[3] = 6;
    return out;
}

std::vector<uint8_t> ReadSource(zip_source_t* source) {
    if (zip_source_open(source) < 0) throw PackError("zip: cannot read the written archive");
    struct Closer {
        zip_source_t* s;
        ~Closer() { zip_source_close(s); }
    } closer{source};
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(source, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
    if (n < 0) throw PackError("zip: cannot read the written archive");
    return out;
}

// An entry's bytes: its own, or its file's read now (and enciphered when it has a key).
std::span<const uint8_t> DataOf(const ZipEntry& entry, std::vector<uint8_t>& buffer) {
    // The first that is set wins: `data`, then `sourceFile`, then `bytes`. For `bytes` the span
    // points into the entry and `buffer` is untouched; otherwise it points into `buffer`, which
    // must live as long as the span.
    if (entry.data) {
        buffer = entry.data();
        return buffer;
    }
    if (entry.sourceFile.empty()) return entry.bytes;
    std::ifstream in(entry.sourceFile, std::ios::binary);
    buffer = ArchivePacker::ReadWhole(in, entry.sourceFile);
    if (!entry.cipherKey.empty()) Rc4::rc4_encrypt(entry.cipherKey.data(), buffer.data(), entry.cipherKey.size(), buffer.size());
    return buffer;
}

// Adds the entries (sorted by name, their bytes their own) with their fixed time and attributes;
// `entries` must outlive zip_close, which is when their data is read.
void AddEntries(zip_t* archive, const std::vector<ZipEntry>& entries) {
    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The message belongs to the archive, so it is copied before zip_discard. A source
            // that zip_file_add refused is still the caller's to free; after success the archive
            // owns it.
            const std::string message = ZipMessage(archive);
            if (data) zip_source_free(data);
            zip_discard(archive);
            throw PackError("zip: entry \"" + entry.name + "\": " + message);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // The Unix mode goes in the upper 16 bits of the external attributes: 0100644 is 0x81A4,
        // which gives 0x81A40000.
        if (zip_set_file_compression(archive, i, entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, entry.store ? 0 : 9) < 0 ||
            zip_file_set_dostime(archive, i, ArchivePacker::kDosTime, ArchivePacker::kDosDate, 0) < 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFileMode << 16) < 0) {
            const std::string message = ZipMessage(archive);
            zip_discard(archive);
            throw PackError("zip: entry \"" + entry.name + "\": " + message);
        }
    }
}

void Close(zip_t* archive) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) < 0) {
        const std::string message = ZipMessage(archive);
        zip_discard(archive);
        throw PackError("zip: " + message);
    }
}

// The entries' data read a little ahead of the archive's writer, on a few threads: the writer
// takes them in order, and at most kAhead are held at once. Reading a package's files one after
// the other cost more than writing them.
class ReadAhead {
public:
    // The threads start in the body, when the lock, the condition variable and the counters
    // declared after `threads_` already exist.
    explicit ReadAhead(const std::vector<ZipEntry>& entries) : entries_(entries), slots_(kAhead) {
        for (unsigned t = 0; t < kThreads; ++t) threads_.emplace_back([this] { Run(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Entry i's data, once read; rethrows what reading it threw.
    std::span<const uint8_t> Take(size_t i) {
        // The span holds until Release(i), which frees the slot's buffer. Read errors surface
        // here, on the writer's thread and in entry order, however early the read failed.
        Slot& slot = slots_[i % kAhead];
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return slot.index == i; });
        if (slot.error) std::rethrow_exception(slot.error);
        return slot.data;
    }
    // Entry i is written; its slot takes a later entry.
    void Release(size_t i) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            Slot& slot = slots_[i % kAhead];
            slot.index = kNone;
            std::vector<uint8_t>().swap(slot.buffer);
            // Entries must be released in ascending order, since this moves the lower edge of the
            // window that Run reads in.
            released_ = i + 1;
        }
        // The writer and the readers wait on the same condition variable for different things, so
        // a single wake-up could reach the wrong one.
        changed_.notify_all();
    }

private:
    static constexpr size_t kAhead = 256;
    static constexpr unsigned kThreads = 4;
    static constexpr size_t kNone = SIZE_MAX;
    struct Slot {
        size_t index = kNone;  // the entry whose data the slot holds, once read
        std::vector<uint8_t> buffer;
        std::span<const uint8_t> data;
        std::exception_ptr error;
    };

    void Run() {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> guard(lock_);
                // An entry is claimed once the one 256 places before it is released, so two
                // entries never share a slot: entry 256 uses slot 0 and waits until entry 0 is
                // released.
                changed_.wait(guard, [&] { return stopping_ || (next_ < entries_.size() && next_ < released_ + kAhead); });
                if (stopping_) return;
                i = next_++;
            }
            std::vector<uint8_t> buffer;
            std::span<const uint8_t> data;
            std::exception_ptr error;
            // Runs without the lock, so up to four reads, including `data` callbacks of different
            // entries, can go on at once. An exception leaving the thread function would end the
            // program, so it is kept for Take.
            try {
                data = DataOf(entries_[i], buffer);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                Slot& slot = slots_[i % kAhead];
                // Must be worked out before the move empties `buffer`. It is false for data that
                // lies in the entry itself, whose span is kept as it is.
                const bool own = !buffer.empty() && data.data() == buffer.data();
                slot.buffer = std::move(buffer);  // a vector's move keeps its data where it is
                slot.data = own ? std::span<const uint8_t>(slot.buffer) : data;
                slot.error = error;
                slot.index = i;
            }
            changed_.notify_all();
        }
    }

    const std::vector<ZipEntry>& entries_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t next_ = 0;
    size_t released_ = 0;
    bool stopping_ = false;
};

void SortByName(std::vector<ZipEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

}  // namespace

std::vector<uint8_t> ArchivePacker::Zip(std::vector<ZipEntry> entries) {
    SortByName(entries);
    if (entries.empty()) return EmptyZip();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw PackError(std::string("zip: ") + zip_error_strerror(&error));
    // zip_open_from_source takes over one reference when it succeeds, and zip_source_keep below
    // adds the one this pointer gives back. If the open fails, this pointer frees the source.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) throw PackError(std::string("zip: ") + zip_error_strerror(&error));
    zip_source_keep(buffer);  // the written bytes are read back from it after zip_close
    AddEntries(archive, entries);
    Close(archive);
    return ReadSource(buffer);
}

void ArchivePacker::ZipToFile(const std::string& path, std::vector<ZipEntry> entries,
                              void (*progress)(double fraction, void* context), void* context) {
    SortByName(entries);
    StreamingZipWriter writer(path);
    uint64_t nameBytes = 0;
    for (const ZipEntry& entry : entries) nameBytes += entry.name.size();
    writer.Reserve(entries.size(), nameBytes);
    // After the sort equal names are neighbours: b, a, b becomes a, b, b, and comparing pairs
    // finds the duplicate.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].name == entries[i - 1].name) {
            throw PackError("zip: entry \"" + entries[i].name + "\": File already exists");
        }
    }
    // Started after the sort, as the threads pick entries by index, and declared after the writer,
    // so they are joined before it is destroyed.
    ReadAhead reads(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        writer.Add(entries[i].name, reads.Take(i), entries[i].store);
        reads.Release(i);
        if (progress) progress(static_cast<double>(i + 1) / static_cast<double>(entries.size()), context);
    }
    writer.Finish();
}

void ArchivePacker::StartZipLibrary() {
    // Static initialization runs the lambda once, and callers that arrive meanwhile wait for it to
    // end. The result is true even if the open failed, so it is not tried again.
    static const bool started = [] {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
        zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
        if (archive) {
            zip_discard(archive);
        } else if (buffer) {
            zip_source_free(buffer);
        }
        zip_error_fini(&error);
        return true;
    }();
    (void)started;
}

std::vector<uint8_t> ArchivePacker::ReadWhole(std::istream& in, const std::string& shownName) {
    if (!in || !in.seekg(0, std::ios::end)) throw PackError(shownName + ": cannot be read");
    // The size found at the end fixes how much is read from the start, wherever the stream stood
    // before. A file that has shrunk meanwhile fails the read; an empty one gives an empty vector.
    const std::streamoff end = in.tellg();
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(end, 0)));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw PackError(shownName + ": cannot be read");
    }
    return bytes;
}

std::vector<uint8_t> ArchivePacker::PackArchive(std::vector<ZipEntry> entries) {
    const std::vector<uint8_t> zipped = Zip(std::move(entries));
    std::string error;
    auto packed = Base::LzmaContainer::Encode(zipped, &error);
    if (!packed) throw PackError("LZMA container: " + error);
    // RC4 keeps the length, so it works in place. It comes last because enciphered bytes would not
    // compress; a reader undoes the layers in reverse order.
    Rc4::ApplyDefaultKey(packed->data(), packed->size());
    return std::move(*packed);
}
