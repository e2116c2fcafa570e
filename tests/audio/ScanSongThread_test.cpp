// The song scanner over a folder tree: the depth-first order, the 100 KiB and 60-second filters,
// progress that reports completion once, a stop, and a file that is not audio ending the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/ScanSongThread.h"
#include "support/AudioEncoder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// Makes a file of exactly size filler bytes, creating missing parent folders first. The content is
// not audio, so it suits scans that go by name and size alone; a scan that checks the playing time
// fails on it.
void Bytes(const fs::path& path, size_t size) {
    fs::create_directories(path.parent_path());
    testsupport::WriteFile(path, std::string(size, 'x'));
}

// Encodes a quiet sine of the given length: seconds times kEncodeRate gives the frame count. The
// ASSERT returns from this helper only, so the calling test runs on after a failed encode.
void Mp3(const fs::path& path, double seconds) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(testsupport::EncodeAudio(path.string(), "libmp3lame", "mp3",
                                         static_cast<int>(seconds * testsupport::kEncodeRate), 64000,
                                         [](int frame, int) { return 0.3f * std::sin(frame * 0.05f); }));
}

// Waits for the one GetProgress that reports the completed scan.
bool Complete(ScanSongThread& scan) {
    return testsupport::WaitUntil([&] { return scan.GetProgress() == 100; });
}

}  // namespace

TEST(ScanSongThread, FindsMp3sDepthFirstAndFiltersBySize) {
    testsupport::TempDir dir;
    const fs::path root = dir / "music";
    // 100000 bytes is just under 100 KiB (102400) and mid.MP3 is exactly on it, so the second scan
    // below shows that the limit itself is kept. The upper-case extension must match too.
    Bytes(root / "top.mp3", 100000);
    Bytes(root / "a" / "mid.MP3", 102400);
    Bytes(root / "a" / "deep" / "low.mp3", 200000);
    Bytes(root / "a" / "deep" / "notes.txt", 200000);
    Bytes(root / "b" / "last.mp3", 10);
    fs::create_directories(root / "empty");

    ScanSongThread scan;
    scan.Start({root.string()}, false, false);
    ASSERT_TRUE(Complete(scan));
    // A folder's own songs come before those of its subfolders, and a is finished down to deep
    // before b starts. notes.txt drops out by its extension.
    EXPECT_EQ(scan.GetResult(), (std::vector<std::string>{(root / "top.mp3").string(), (root / "a" / "mid.MP3").string(),
                                                          (root / "a" / "deep" / "low.mp3").string(),
                                                          (root / "b" / "last.mp3").string()}));
    // Counts folders, not songs: music, a, deep, b and empty.
    EXPECT_EQ(scan.GetScanCount(), 5);
    // Completion is reported once; afterwards progress counts folders again (all searched).
    EXPECT_EQ(scan.GetProgress(), 100);

    // Starting the same object again must replace the earlier result, not add to it.
    scan.Start({root.string()}, false, true);
    ASSERT_TRUE(Complete(scan));
    EXPECT_EQ(scan.GetResult(), (std::vector<std::string>{(root / "a" / "mid.MP3").string(),
                                                          (root / "a" / "deep" / "low.mp3").string()}));
}

TEST(ScanSongThread, KeepsOnlySongsOfAMinuteWhenAsked) {
    testsupport::TempDir dir;
    Mp3(dir / "short.mp3", 2);
    Mp3(dir / "long.mp3", 65);
    ScanSongThread scan;
    scan.Start({dir.path().string()}, true, false);
    ASSERT_TRUE(Complete(scan));
    EXPECT_EQ(scan.GetResult(), std::vector<std::string>{(dir / "long.mp3").string()});
}

TEST(ScanSongThread, AFileThatIsNotAudioEndsAMinuteScanWithTheErrorLine) {
    testsupport::TempDir dir;
    Bytes(dir / "a" / "broken.mp3", 5000);
    Bytes(dir / "b" / "never.mp3", 5000);
    testsupport::LogCapture log;
    ScanSongThread scan;
    scan.Start({dir.path().string()}, true, false);
    ASSERT_TRUE(Complete(scan));
    EXPECT_TRUE(scan.GetResult().empty());
    ASSERT_EQ(log.Count(testsupport::LogCapture::kError, "ScanSong error!"), 1u);
    EXPECT_NE(log.Last(testsupport::LogCapture::kError).find("broken.mp3"), std::string::npos);
    // The tree has three folders: the root, a and b. A count below three shows that the scan ended
    // before b was searched.
    EXPECT_LT(scan.GetScanCount(), 3);
}

TEST(ScanSongThread, AStoppedScanNeverReportsCompletion) {
    testsupport::TempDir dir;
    for (int i = 0; i < 50; ++i) Bytes(dir / ("d" + std::to_string(i)) / "s.mp3", 10);
    ScanSongThread scan;
    scan.Start({dir.path().string()}, false, false);
    scan.Stop();
    EXPECT_NE(scan.GetProgress(), 100);
    // The stop may land at any moment, so only the upper bound is fixed: 50 folders plus the root.
    EXPECT_LE(scan.GetScanCount(), 51);
    scan.Stop();  // twice is harmless
}
