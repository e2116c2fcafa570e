// Atomic replacement: the target takes the new content under its own name, or keeps its old content
// whole when writing fails (a writer that fails or throws midway, a full disk); no new file is ever
// left beside it.
#include "platform/sys/ReplaceFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/DeferredSync.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using sys::Durability;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Checks how new content takes a file's place, through ReplaceFileAtomically for bytes or a writer
// and through RenameIntoPlace for a file already written, and how SyncDeferredFiles clears what
// Deferred stores leave noted. Names lists a folder, so a temporary file left behind shows up as
// an extra name. FailingHalfway supplies a writer that breaks off, and a forked child under a file
// size limit plays the full disk. The sync test starts with a sync of its own, because the noted
// count is not tied to its folder.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    // A directory is listed in no fixed order; the set makes two listings with the same names
    // compare equal.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Writes half of `bytes`, then fails.
sys::FileWriter FailingHalfway(const std::string& bytes) {
    // The bytes are captured by copy, so the returned writer does not depend on the caller's
    // string staying alive.
    return [bytes](int fd) -> sys::Result<> {
        // A real write error is returned as it is, so it cannot be mistaken for the planned
        // failure below.
        if (auto half = sys::WriteFully(fd, bytes.data(), bytes.size() / 2, "half"); !half) return half;
        return sys::Fail("the source ran dry");
    };
}

TEST(ReplaceFileAtomically, ReplacesUnderTheSameNameWhileAnOpenReaderKeepsTheOldContent) {
    const std::string fresh(100000, 'n');
    // The three loops give eight combinations, each in a fresh folder. The Deferred setting has
    // its turn in the later tests.
    for (const Durability durability : {Durability::Cached, Durability::Synced}) {
        for (const bool viaWriter : {false, true}) {
            for (const bool existed : {false, true}) {
                const std::string label = std::string(durability == Durability::Synced ? "synced" : "cached") +
                                          (viaWriter ? " writer" : " bytes") + (existed ? " over old" : " new");
                TempDir dir;
                const std::string target = (dir / "list.ab").string();
                int reader = -1;
                if (existed) {
                    WriteFile(target, "old content");
                    // Opened before the replacement, so the descriptor stays bound to the old file
                    // even after its name leads to the new one.
                    reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
                }
                const sys::Result<> replaced =
                    viaWriter ? sys::ReplaceFileAtomically(
                                    target,
                                    [&](int fd) {
                                        // Streamed in two pieces, as a writer of a long output does.
                                        if (auto a = sys::WriteFully(fd, fresh.data(), 10, target); !a) return a;
                                        // The second piece has to start where the first ended: 10
                                        // bytes, then the other 99990, which together must equal
                                        // the text written in one go.
                                        return sys::WriteFully(fd, fresh.data() + 10, fresh.size() - 10, target);
                                    },
                                    durability)
                              : sys::ReplaceFileAtomically(target, fresh, durability);
                ASSERT_TRUE(replaced.ok()) << label << ": " << replaced.message();
                EXPECT_EQ(ReadFile(target), fresh) << label;
                EXPECT_EQ(Names(dir.path()), std::set<std::string>{"list.ab"}) << label;
                EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::owner_read) << label;
                if (reader >= 0) {
                    // A reader that opened the old file reads it whole: the new one is another file.
                    char buffer[64] = {};
                    // "old content" is 11 bytes long. The read asks for 64, so the new content
                    // would have returned 64 instead. The zeroed buffer also ends the text for the
                    // comparison below.
                    EXPECT_EQ(::pread(reader, buffer, sizeof buffer, 0), 11) << label;
                    EXPECT_EQ(std::string(buffer), "old content") << label;
                    ::close(reader);
                }
            }
        }
    }
}

TEST(ReplaceFileAtomically, AFailedWriteKeepsTheOldFileWholeAndLeavesNothingBeside) {
    TempDir dir;
    const std::string target = (dir / "records.dat").string();
    WriteFile(target, "old records");
    const std::string fresh(50000, 'x');

    // The writer has put 25000 of the 50000 bytes into the new file when it fails, so there is a
    // partial file to clear away.
    const sys::Result<> failed = sys::ReplaceFileAtomically(target, FailingHalfway(fresh), Durability::Synced);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "the source ran dry");  // the writer's own reason reaches the caller

    // An exception from the writer has to reach the caller with its own type, and the partial file
    // must still be removed on the way out.
    EXPECT_THROW((void)sys::ReplaceFileAtomically(
                     target,
                     [&](int fd) -> sys::Result<> {
                         (void)sys::WriteFully(fd, fresh.data(), 100, target);
                         throw std::runtime_error("writer bug");
                     },
                     Durability::Cached),
                 std::runtime_error);

    // Checked after both failures, so neither may have touched the old file or left a partial one.
    EXPECT_EQ(ReadFile(target), "old records");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"records.dat"});
}

// The file size limit makes write() fail with EFBIG, as a full disk fails with ENOSPC: in a child,
// so that the limit never reaches the rest of the suite.
TEST(ReplaceFileAtomically, AFullDiskKeepsTheOldFileWholeAndLeavesNothingBeside) {
    TempDir dir;
    const std::string target = (dir / "package.apk").string();
    WriteFile(target, "installed package");
    const std::string fresh(256 << 10, 'p');
    for (const bool viaWriter : {false, true}) {
        // The child's message comes back through this pipe, since a test failure recorded in the
        // child's memory would be lost to the parent.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // 16 KiB against 256 KiB of content, so writing fails partway and not at the first
            // byte.
            const testsupport::FileSizeLimit limit(16 << 10);
            const sys::Result<> r =
                viaWriter ? sys::ReplaceFileAtomically(
                                target, [&](int fd) { return sys::WriteFully(fd, fresh.data(), fresh.size(), target); },
                                Durability::Synced)
                          : sys::ReplaceFileAtomically(target, fresh, Durability::Synced);
            // The exit code is 0 when the replacement failed, as it should here, and 1 when it
            // went through. _exit runs no destructors, so the child's copy of TempDir does not
            // remove the folder that the parent still checks.
            const std::string said = r.ok() ? "replaced" : r.message();
            (void)!::write(pipeFds[1], said.data(), said.size());
            ::_exit(r.ok() ? 1 : 0);
        }
        ::close(pipeFds[1]);
        std::string said;
        char buffer[256];
        // Reads until the pipe ends. That end comes only once every write side is closed, which is
        // why the parent has closed its own copy first.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // By default a process that passes its file size limit is killed by SIGXFSZ. Such a child
        // did not exit normally and is caught here.
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        // The message names the target that the caller asked for, followed by the system's text
        // for EFBIG.
        EXPECT_NE(said.find("cannot write " + target + ": File too large"), std::string::npos) << said;
        // The second round uses the same target, so it too starts from the old content that this
        // line confirms.
        EXPECT_EQ(ReadFile(target), "installed package");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"package.apk"});
    }
}

TEST(ReplaceFileAtomically, RefusesWhatItCannotReplaceWithTheSystemsReason) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Gives the folder something to lose: a replacement that cleared the folder to make room would
    // take this file with it.
    WriteFile(dir / "folder" / "inside", "kept");
    // The rows fail for different reasons: a parent folder that does not exist, a rename onto an
    // existing folder, and a path that ends in a slash.
    const struct {
        std::string path;
        std::string reason;  // a part of the message
    } cases[] = {
        {(dir / "missing" / "file").string(), "No such file or directory"},
        {(dir / "folder").string(), "cannot rename the new file to " + (dir / "folder").string()},
        {(dir / "folder").string() + "/", "names a folder"},
        {"", "without a name"},
    };
    for (const auto& c : cases) {
        const sys::Result<> r = sys::ReplaceFileAtomically(c.path, std::string("new"), Durability::Synced);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_NE(r.message().find(c.reason), std::string::npos) << c.path << ": " << r.message();
    }
    // Neither a temporary file nor the "missing" folder may have appeared, even though the refused
    // rename had a new file ready.
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"folder"});
    EXPECT_EQ(ReadFile(dir / "folder" / "inside"), "kept");
}

TEST(RenameIntoPlace, MovesAWrittenFileOverTheTargetAndLeavesTheSourceOnFailure) {
    for (const Durability durability : {Durability::Cached, Durability::Synced, Durability::Deferred}) {
        TempDir dir;
        const std::string source = (dir / "bundle.ab.temp").string();
        const std::string target = (dir / "bundle.ab").string();
        WriteFile(source, "downloaded");
        WriteFile(target, "stale");
        const sys::Result<> moved = sys::RenameIntoPlace(source, target, durability);
        ASSERT_TRUE(moved.ok()) << moved.message();
        EXPECT_EQ(ReadFile(target), "downloaded");
        // The source name is gone as well, so the file was moved and not copied.
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"bundle.ab"});

        // The same call again: the first move used up the source, so this one finds nothing to
        // rename, and the target must keep what it has.
        const sys::Result<> missing = sys::RenameIntoPlace(source, target, durability);
        ASSERT_FALSE(missing.ok());
        EXPECT_NE(missing.message().find("No such file or directory"), std::string::npos) << missing.message();

        // A folder with a file in it cannot be replaced by renaming a file onto it, which makes
        // the next move fail with its source present.
        fs::create_directory(dir / "blocked");
        WriteFile(dir / "blocked" / "x", "x");
        // The source has to be written anew, because the first move took it away.
        WriteFile(source, "again");
        const sys::Result<> blocked = sys::RenameIntoPlace(source, (dir / "blocked").string(), durability);
        ASSERT_FALSE(blocked.ok());
        EXPECT_EQ(ReadFile(source), "again");  // the caller decides what becomes of it
        EXPECT_EQ(ReadFile(target), "downloaded");
    }
}

// Files stored Deferred read back at once, and stay noted until a sync covers them: stores on four
// threads racing two syncing threads lose no file and leave nothing noted after a last sync.
TEST(SyncDeferredFiles, CoversEveryFileStoredBeforeItWhileOthersStoreAndSync) {
    TempDir dir;
    // Clears what other tests in the same process may have noted, such as the Deferred moves
    // above, so that the counts below start from zero.
    ASSERT_TRUE(sys::SyncDeferredFiles().ok());
    ASSERT_EQ(sys::DeferredFileSystemCount(), 0u);
    ASSERT_TRUE(sys::ReplaceFileAtomically((dir / "first.ab").string(), "one", Durability::Deferred).ok());
    EXPECT_EQ(ReadFile(dir / "first.ab"), "one");
    // One Deferred store leaves one entry noted, and the sync that follows must bring the count
    // back to zero.
    EXPECT_EQ(sys::DeferredFileSystemCount(), 1u);
    ASSERT_TRUE(sys::SyncDeferredFiles().ok());
    EXPECT_EQ(sys::DeferredFileSystemCount(), 0u);

    constexpr int kStorers = 4;
    constexpr int kFilesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kStorers; ++t) {
        // t is captured by value because the loop changes it while the threads run. The folder is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFilesEach; ++i) {
                // The thread and file numbers make each name unique, as in "2-17", so no two
                // threads touch the same file.
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                WriteFile(dir / (name + ".temp"), name);
                EXPECT_TRUE(sys::RenameIntoPlace((dir / (name + ".temp")).string(), (dir / name).string(),
                                                 Durability::Deferred)
                                .ok());
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([] {
            // These syncs run while files are still being stored, so each must succeed without
            // dropping a store that arrives in the middle of it.
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(sys::SyncDeferredFiles().ok());
        });
    }
    // All stores must be over before the last sync. The syncing threads may finish first, and
    // files stored after that would still be noted.
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(sys::SyncDeferredFiles().ok());
    EXPECT_EQ(sys::DeferredFileSystemCount(), 0u);
    for (int t = 0; t < kStorers; ++t) {
        for (int i = 0; i < kFilesEach; ++i) {
            const std::string name = std::to_string(t) + "-" + std::to_string(i);
            // Each file holds its own name, so a lost file and one that ended up under another's
            // name both show, across all 200.
            EXPECT_EQ(ReadFile(dir / name), name);
        }
    }
}

}  // namespace
