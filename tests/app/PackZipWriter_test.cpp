// The package streamed to its file entry by entry: the same bytes as the same archive made in
// memory by the zip library, past the 65,535 entries that need the zip64 records, with entries
// read from files (and enciphered) as they are written; and our reader reads it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "app/pack/PackError.h"
#include "net/Rc4.h"
#include "platform/engine/assets/ZipArchive.h"
#include "support/TempDir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PackZipWriter, StreamedArchiveHasTheLibraryBytesAndReadsBack) {
    TempDir dir;
    const std::vector<uint8_t> key = Bytes("bundle key");
    testsupport::WriteFile(dir / "bundle.ab", "bundle bytes");
    testsupport::WriteFile(dir / "empty.ab", "");

    std::vector<ZipEntry> inMemory;
    std::vector<ZipEntry> streamed;
    // Adds an entry to both lists at the same position: the archives can only match byte for byte
    // if the order of their entries does.
    const auto both = [&](ZipEntry memoryForm, ZipEntry streamForm) {
        inMemory.push_back(std::move(memoryForm));
        streamed.push_back(std::move(streamForm));
    };
    // More entries than a plain end record counts, stored and deflated, names in and out of ASCII.
    for (int i = 0; i < 66'000; ++i) {
        // The number at the end makes each name unique, while i % 97 spreads the entries over 97
        // folders.
        const std::string name = "assets/" + std::to_string(i % 97) + "/" + std::to_string(i);
        // Entry 7 is named "assets/7/7", holds "xx" followed by that name, and has its flag set
        // because 7 % 3 is 1. Every third entry, from 0 on, has it clear.
        const ZipEntry e{name, Bytes(std::string(static_cast<size_t>(i % 5), 'x') + name), i % 3 != 0, {}, {}};
        both(e, e);
    }
    const ZipEntry manifest{"manifest.json", Bytes(R"({"identifier": "a.b", "name": "\u00e9t\u00e9"})"), false, {}, {}};
    both(manifest, manifest);
    const ZipEntry accented{"assets/\xc3\xa9t\xc3\xa9.txt", Bytes("summer"), true, {}, {}};
    both(accented, accented);
    // The in-memory form gets bytes enciphered beforehand. The streamed form gets only a path and
    // the key, so equal archives prove that ZipToFile reads and enciphers the file itself with the
    // same result.
    std::vector<uint8_t> enciphered = Bytes("bundle bytes");
    Rc4::rc4_encrypt(key.data(), enciphered.data(), key.size(), enciphered.size());
    both({"assets/bundle.ab", enciphered, true, {}, {}}, {"assets/bundle.ab", {}, true, (dir / "bundle.ab").string(), key});
    both({"assets/empty.ab", {}, true, {}, {}}, {"assets/empty.ab", {}, true, (dir / "empty.ab").string(), {}});

    const std::vector<uint8_t> expected = ArchivePacker::Zip(inMemory);
    struct Seen {
        int reports = 0;
        double last = 0;
    } seen;
    // The callback finds its state through the context pointer rather than a capture. Fractions
    // may repeat but not fall, and the last must be exactly 1.0.
    ArchivePacker::ZipToFile(
        (dir / "package.zpk").string(), streamed,
        [](double fraction, void* context) {
            auto* s = static_cast<Seen*>(context);
            ++s->reports;
            EXPECT_GE(fraction, s->last);
            s->last = fraction;
        },
        &seen);
    const std::string written = ReadFile(dir / "package.zpk");
    ASSERT_EQ(written.size(), expected.size());
    // Compared as a plain bool, so a mismatch does not print two whole archives.
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(seen.last, 1.0);
    EXPECT_GT(seen.reports, 0);

    std::string error;
    const auto archive = engine::ZipArchive::OpenFile((dir / "package.zpk").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_EQ(archive->entries().size(), inMemory.size());
    // The picks are an entry past number 65,535, the deflated-or-stored manifest, the empty file
    // and, second from the end, the enciphered bundle. The reader returns that bundle still
    // enciphered, as e.bytes holds it.
    for (const ZipEntry& e : {inMemory[65'999], manifest, inMemory.back() /* empty */, inMemory[inMemory.size() - 2]}) {
        const auto* entry = archive->Find(e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        std::vector<uint8_t> out;
        ASSERT_TRUE(archive->Read(*entry, out, &error)) << error;
        EXPECT_EQ(out, e.bytes) << e.name;
    }
}

// Each refusal is a PackError: a source file that is not there, a name used twice even though the
// contents differ, and an output path whose folder does not exist.
TEST(PackZipWriter, AMissingSourceOrARepeatedNameIsRefused) {
    TempDir dir;
    EXPECT_THROW(ArchivePacker::ZipToFile((dir / "a.zpk").string(),
                                          {{"assets/gone.ab", {}, true, (dir / "gone.ab").string(), {}}}),
                 PackError);
    EXPECT_THROW(ArchivePacker::ZipToFile((dir / "b.zpk").string(),
                                          {{"assets/x", Bytes("1"), true, {}, {}}, {"assets/x", Bytes("2"), true, {}, {}}}),
                 PackError);
    EXPECT_THROW(ArchivePacker::ZipToFile((dir / "no-folder" / "c.zpk").string(), {{"assets/x", Bytes("1"), true, {}, {}}}),
                 PackError);
}

}  // namespace
