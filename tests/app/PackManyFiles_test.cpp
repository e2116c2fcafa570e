// Files written from several threads into one folder through work folders: every file arrives
// whole, a reader finds each one while it is being moved, and failures name the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/pack/ManyFilesWriter.h"
#include "app/pack/PackError.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

std::string Name(size_t i) { return "file" + std::to_string(i) + ".ab"; }
// Sizes run from 0 to 699 bytes and each byte is the low byte of i, so a mixed-up, cut or empty
// file shows. Content(701) is one byte of 189, while Content(0) and Content(700) are empty.
std::vector<uint8_t> Content(size_t i) { return std::vector<uint8_t>(i % 700, static_cast<uint8_t>(i)); }

std::string ReadWhileMoving(const ManyFilesWriter& files, const fs::path& folder, size_t i) {
    // Both places a file can be are passed, the work folder's first. "(missing)" equals no result
    // of Content, which repeats a single byte, so a lost file cannot pass as a match.
    std::ifstream in = ManyFilesWriter::Open(files.WorkPath(i, Name(i)), folder / Name(i));
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "(missing)";
}

TEST(PackManyFiles, EveryFileArrivesWholeAndCanBeReadWhileItMoves) {
    TempDir dir;
    const fs::path folder = dir / "served";
    fs::create_directories(folder);
    constexpr size_t kFiles = 3000;
    constexpr unsigned kThreads = 4;
    ManyFilesWriter files(folder, dir / "work", kThreads);
    std::vector<std::thread> writers;
    for (unsigned t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Thread t takes t, t + 4, t + 8 and so on, so Write runs concurrently but no index or
            // name is written twice.
            for (size_t i = t; i < kFiles; i += kThreads) files.Write(i, Name(i), Content(i));
        });
    }
    for (auto& w : writers) w.join();
    // The mover is still at work: each file is at one place or the other, never lost between.
    for (size_t i = 0; i < kFiles; i += 7) {
        // The step of 7 shares no factor with the 4 threads, so the sample covers files of each:
        // 0, 7, 14 and 21 belong to threads 0, 3, 2 and 1.
        const std::vector<uint8_t> want = Content(i);
        EXPECT_EQ(ReadWhileMoving(files, folder, i), std::string(want.begin(), want.end())) << i;
    }
    files.Finish();
    EXPECT_FALSE(fs::exists(dir / "work"));
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    EXPECT_EQ(count, kFiles);
    for (size_t i = 0; i < kFiles; i += 101) {
        const std::vector<uint8_t> want = Content(i);
        EXPECT_EQ(ReadFile(folder / Name(i)), std::string(want.begin(), want.end())) << i;
    }
}

TEST(PackManyFiles, FilesThatCannotBeWrittenOrMovedAreNamed) {
    TempDir dir;
    fs::create_directories(dir / "served" / "taken.ab");  // a folder where a file should go
    fs::create_directories(dir / "busy");
    // The work folder must not exist yet, and the target folder must.
    EXPECT_THROW(ManyFilesWriter(dir / "served", dir / "busy", 2), PackError);
    EXPECT_THROW(ManyFilesWriter(dir / "missing", dir / "work0", 2), PackError);

    ManyFilesWriter files(dir / "served", dir / "work", 2);
    try {
        files.Write(0, "no-such-folder/x.ab", Content(1));
        ADD_FAILURE() << "a file below a missing folder was written";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/x.ab: cannot be created"), std::string::npos) << e.what();
    }
    // This call stands outside any try block: the clash with the folder has to surface from
    // Finish, not from Write.
    files.Write(1, "taken.ab", Content(2));
    files.Write(0, "fine.ab", Content(3));
    try {
        files.Finish();
        ADD_FAILURE() << "a file that could not be moved was reported as written";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("taken.ab: cannot be moved into place"), std::string::npos) << e.what();
    }
    // One failed move does not keep a file written after it from arriving.
    EXPECT_TRUE(fs::is_regular_file(dir / "served" / "fine.ab"));
}

}  // namespace
