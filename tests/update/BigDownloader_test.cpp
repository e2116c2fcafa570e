// Chunks of a combined file: one BigDownloader on its own, then patch lists in chunk mode, where
// the scheduler groups files into chunks, retries them and leaves what they miss to whole files.
#include "update/download/BigDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DownloadListProbe.h"
#include "support/WaitUntil.h"

namespace {

using Base::BigDownloader;
using Base::DownloadFile;
using testsupport::ListProbe;
using testsupport::PatternBytes;
using testsupport::ReadFile;
namespace fs = std::filesystem;

// A file's place in the combined file, as a half-open byte range: start 1000 and end 11000 mean
// 10000 bytes.
struct Piece {
    const char* name;
    int start;
    int end;  // exclusive
};

class BigDownloaderTest : public testsupport::DownloadListTest {
protected:
    void SetUp() override {
        DownloadListTest::SetUp();
        // Patch lists in chunk mode, with one chunk at a time, so the chunk limit is
        // singleThreadDownloadSize (not the list's size shared by maxDownloadCnt chunks).
        Downloader::downloadType = 1;
        Downloader::maxDownloadCnt = 1;
    }

    // Serves the combined file (also as "all2.bin", its fallback) and each piece on its own, and
    // gives the pieces' records in combined-file order.
    std::vector<DownloadFile> Combined(size_t size, const std::vector<Piece>& pieces) {
        // The bytes are kept in the fixture, and Bytes cuts its expected contents from them. A
        // second call replaces them, so compare a list's files before building the next.
        combined = served.Put("big/all.bin", PatternBytes(size, 11));
        served.Put("big/all2.bin", combined);
        std::vector<DownloadFile> files;
        for (const Piece& p : pieces) {
            // Each piece also gets a URL of its own under res/, which the scheduler falls back to
            // when a chunk doesn't deliver it.
            DownloadFile f = Served(std::string("res/") + p.name, combined.substr(p.start, p.end - p.start));
            f.SetBigDownloadParam(served.Url("big/all.bin"), served.Url("big/all2.bin"), p.start, p.end, true);
            files.push_back(f);
        }
        return files;
    }
    std::string Bytes(const Piece& p) const { return combined.substr(p.start, p.end - p.start); }
    std::vector<std::string> Ranges() {
        std::vector<std::string> ranges;
        // Path and range together, such as "/big/all.bin bytes=0-5000", show how files were
        // grouped as well as whether the main or the fallback URL was asked.
        for (const auto& r : served.server().Requests()) ranges.push_back(r.path + " " + r.range);
        return ranges;
    }

    static bool WaitFinish(const BigDownloader& d) {
        // The transfer goes on after Start returns, so results may be read only once finish()
        // holds.
        return testsupport::WaitUntil([&] { return d.finish(); });
    }

    std::string combined;
};

// Collects the indexes a chunk reports. The callback may come from another thread, hence the lock;
// the tests read the list without it, but only after WaitFinish. The callback holds a pointer to
// this object, so declare it before the chunk, which is then destroyed first.
struct Reported {
    std::mutex lock;
    std::vector<int> indexes;
    BigDownloader::SingleFinish Callback() {
        return [this](int index) {
            std::lock_guard<std::mutex> guard(lock);
            indexes.push_back(index);
        };
    }
};

TEST_F(BigDownloaderTest, AChunkSkipsItsGapsAndEndsNormallyOnTheLastByteOfTheFile) {
    // The first piece ends at 11000 and the second starts at 11300, a gap of 300 bytes. The second
    // ends exactly where the combined file does, which is what makes the range run one byte over.
    const std::vector<Piece> pieces = {{"a.ab", 1000, 11000}, {"b.ab", 11300, 50000}};
    const auto files = Combined(50000, pieces);
    Reported reported;
    BigDownloader chunk(0, reported.Callback());
    // The indexes 5 and 9 differ from the positions 0 and 1 in the chunk, so the check below shows
    // that the caller's own numbers come back.
    chunk.Add(files[0], 5);
    chunk.Add(files[1], 9);
    EXPECT_EQ(chunk.breakSize(), 300);

    chunk.Start();
    ASSERT_TRUE(WaitFinish(chunk));
    EXPECT_EQ(chunk.error(), std::nullopt);
    EXPECT_EQ(reported.indexes, (std::vector<int>{5, 9}));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(ReadFile(files[i].savePath) == Bytes(pieces[i])) << i;
        EXPECT_FALSE(fs::exists(files[i].savePath + ".temp")) << i;
    }
    EXPECT_EQ(chunk.downloadsize(), 10000 + 38700);  // the gap is not counted
    EXPECT_TRUE(chunk.files().empty());
    // The range asks for one byte past the last file, which the file does not have.
    EXPECT_EQ(Ranges(), std::vector<std::string>{"/big/all.bin bytes=1000-50000"});
    // HTTP ranges include their last byte, so 1000-50000 asks for 49001 bytes while only 49000
    // exist. The short length is logged, yet it must not turn into an error.
    EXPECT_EQ(Logged(3, "ContentLength Wrong").size(), 1u);
    EXPECT_EQ(Logged(3, "BigDownload Finish: 0").size(), 1u);
}

TEST_F(BigDownloaderTest, AFileWithAWrongCrcStopsTheChunkAndKeepsWhatWasStored) {
    const std::vector<Piece> pieces = {{"a.ab", 0, 20000}, {"b.ab", 20000, 40000}, {"c.ab", 40000, 60000}};
    // The combined file runs on past the last piece, so here the extra byte of the range exists
    // and the CRC is the only thing wrong.
    auto files = Combined(70000, pieces);
    // Flipping one bit of the expected value guarantees a mismatch while the served bytes stay
    // correct.
    files[1].crc ^= 1;
    // An earlier version on disk shows whether a rejected download replaces it.
    testsupport::WriteFile(files[1].savePath, "stored earlier");
    Reported reported;
    BigDownloader chunk(2, reported.Callback());
    for (size_t i = 0; i < files.size(); ++i) chunk.Add(files[i], static_cast<int>(i));

    chunk.Start();
    ASSERT_TRUE(WaitFinish(chunk));
    EXPECT_EQ(chunk.error(), "CRC NOT MATCH: " + files[1].savePath);
    EXPECT_EQ(reported.indexes, std::vector<int>{0});
    EXPECT_TRUE(ReadFile(files[0].savePath) == Bytes(pieces[0]));
    EXPECT_EQ(ReadFile(files[1].savePath), "stored earlier");
    EXPECT_FALSE(fs::exists(files[1].savePath + ".temp"));
    EXPECT_FALSE(fs::exists(files[2].savePath));
    // The rejected file and the one never reached stay in the chunk, so a retry knows what is
    // left.
    EXPECT_EQ(chunk.indexes(), (std::vector<int>{1, 2}));
    EXPECT_EQ(chunk.downloadsize(), 20000);  // the rejected file's bytes are taken back
    // The position logged is 40000, the end of b.ab and not its start, because a CRC can be judged
    // only when the whole piece has arrived.
    EXPECT_EQ(Logged(0, "BigDownloader 2 fail!"),
              std::vector<std::string>{"BigDownloader 2 fail! retry download file: " + served.Url("big/all.bin") +
                                       ", download pos: 40000-60000, mCurmRetriesNum: 0, Error: CRC NOT MATCH: " +
                                       files[1].savePath});
}

TEST_F(BigDownloaderTest, AChunkTakesTheNextFileOnlyWhenItFits) {
    DownloadFile first;
    first.SetBigDownloadParam("http://h/all.bin", "", 1000, 2000, true);
    // The chunk already holds 1000 to 2000, the count limit is 10000 and the gap limit 500. A next
    // file at 2500 leaves a gap of exactly 500 and fits; at 2501 it doesn't. Both limits are
    // inclusive.
    struct Case {
        const char* label;
        int start;
        int end;
        const char* url;
        int64_t running;
        bool takes;
    } cases[] = {
        {"right after", 2000, 3000, "http://h/all.bin", 2000, true},
        {"gap up to the limit", 2500, 3000, "http://h/all.bin", 2000, true},
        {"gap over the limit", 2501, 3000, "http://h/all.bin", 2000, false},
        {"overlapping", 1999, 3000, "http://h/all.bin", 2000, false},
        {"count over the limit", 2000, 3000, "http://h/all.bin", 10001, false},
        {"other combined file", 2000, 3000, "http://h/other.bin", 2000, false},
    };
    for (const Case& c : cases) {
        BigDownloader chunk(0, {});
        DownloadFile next;
        next.SetBigDownloadParam(c.url, "", c.start, c.end, true);
        // An empty chunk ignores the limits, even for the case with a count of 10001. Otherwise a
        // file larger than the limit would fit in no chunk at all.
        EXPECT_TRUE(chunk.Accepts(next, c.running, 10000, 500)) << "an empty chunk takes anything";
        chunk.Add(first, 0);
        EXPECT_EQ(chunk.Accepts(next, c.running, 10000, 500), c.takes) << c.label;
    }
}

// In the second case the gap is 517001 - 5000 = 512001 bytes, so two chunks are made. In the
// third, b.ab alone has 30000 bytes against a limit of 20000: it can't join a.ab, gets a chunk to
// itself, and leaves no room for c.ab.
TEST_F(BigDownloaderTest, PatchListsGroupFilesIntoChunksByGapAndLimit) {
    struct Case {
        const char* label;
        int limit;
        std::vector<Piece> pieces;
        std::vector<std::string> ranges;
    } cases[] = {
        {"small gaps", 1000000, {{"a.ab", 0, 5000}, {"b.ab", 5300, 9000}, {"c.ab", 9000, 12000}},
         {"/big/all.bin bytes=0-12000"}},
        {"a gap over maxBreakSize", 1000000, {{"a.ab", 0, 5000}, {"b.ab", 517001, 520000}},
         {"/big/all.bin bytes=0-5000", "/big/all.bin bytes=517001-520000"}},
        {"a file over the limit", 20000, {{"a.ab", 0, 5000}, {"b.ab", 5000, 35000}, {"c.ab", 35000, 40000}},
         {"/big/all.bin bytes=0-5000", "/big/all.bin bytes=5000-35000", "/big/all.bin bytes=35000-40000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Downloader::singleThreadDownloadSize = c.limit;
        // The server is shared by all cases, so its record is emptied for Ranges to show this case
        // only.
        served.server().ClearRequests();
        const auto files = Combined(600000, c.pieces);
        ListProbe probe(&frame);
        Downloader::DownloadPatchFiles(files, probe.Finish(), probe.Progress(), probe.Single());
        ASSERT_TRUE(Finish(probe));
        std::vector<std::string> expected;
        for (const auto& f : files) expected.push_back(f.savePath);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(probe.Singles(), expected);
        for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadFile(files[i].savePath) == Bytes(c.pieces[i])) << i;
        EXPECT_EQ(Ranges(), c.ranges);  // one chunk at a time, in order
        EXPECT_TRUE(probe.ProgressNeverDecreased());
        EXPECT_EQ(probe.progress.back(), 1.0f);
        // The finish callback comes on the frame after the last progress report, so a listener
        // sees 1.0 before it is told the list is done.
        EXPECT_EQ(probe.finishFrame, probe.lastProgressFrame + 1);
        // The cases reuse the same file names. Leftovers from one could hide a download missing
        // from the next.
        for (const auto& f : files) fs::remove(f.savePath);
    }
}

TEST_F(BigDownloaderTest, AChunkThatFailsItsCrcWithoutRetriesLeavesTheRestToWholeFiles) {
    Downloader::retriesNum = 0;
    const std::vector<Piece> pieces = {{"a.ab", 0, 30000}, {"b.ab", 30000, 60000}, {"c.ab", 60000, 90000}};
    const auto files = Combined(90000, pieces);
    // The range starts at 0, so offset 30123 falls 123 bytes into b.ab. a.ab is complete by then
    // and c.ab not yet reached.
    served.server().SetFault("/big/all.bin", MakeFault(Fault::Kind::Corrupt, 30000 + 123, 1));

    ListProbe probe(&frame);
    Downloader::DownloadPatchFiles(files, probe.Finish(), probe.Progress(), probe.Single());
    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.Singles().size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadFile(files[i].savePath) == Bytes(pieces[i])) << i;
    EXPECT_EQ(Logged(0, "bigfile download fail, Error: "),
              std::vector<std::string>{"bigfile download fail, Error: CRC NOT MATCH: " + files[1].savePath});
    EXPECT_EQ(Logged(3, "big download complete!"),
              std::vector<std::string>{
                  "big download complete! Number of downloaded files: 1, Number of remaining files: 2"});
    // Sorted because the order in which the whole files are fetched is not part of the check.
    auto paths = RequestedPaths();
    std::sort(paths.begin(), paths.end());
    // The combined file is asked for once, its fallback not at all, and a.ab is not fetched again
    // since the chunk had already stored it.
    EXPECT_EQ(paths, (std::vector<std::string>{"/big/all.bin", "/res/b.ab", "/res/c.ab"}));
    // This holds although the rejected file's bytes are taken back from the chunk's count and
    // downloaded a second time.
    EXPECT_TRUE(probe.ProgressNeverDecreased());
    EXPECT_EQ(probe.progress.back(), 1.0f);
}

TEST_F(BigDownloaderTest, AChunkDroppedMidFileIsRetriedOnTheFallbackFromItsFirstUnfinishedFile) {
    Downloader::retriesNum = 1;
    const std::vector<Piece> pieces = {{"a.ab", 0, 100000}, {"b.ab", 100500, 300000}};
    const auto files = Combined(400000, pieces);
    // The gap of 500 keeps both pieces in one chunk, and the drop at 150000 comes inside b.ab,
    // after a.ab is complete.
    served.server().SetFault("/big/all.bin", MakeFault(Fault::Kind::DropAfter, 150000, 1));

    ListProbe probe(&frame);
    Downloader::DownloadPatchFiles(files, probe.Finish(), probe.Progress(), probe.Single());
    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.Singles().size(), 2u);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadFile(files[i].savePath) == Bytes(pieces[i])) << i;
    // The retry starts at 100500, the beginning of b.ab, and not at 150000 where the connection
    // broke: a partly received file is fetched again from its start.
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"/big/all.bin bytes=0-300000", "/big/all2.bin bytes=100500-300000"}));
    EXPECT_TRUE(probe.ProgressNeverDecreased());
    EXPECT_EQ(probe.progress.back(), 1.0f);
}

TEST_F(BigDownloaderTest, DisposingAPatchListMidChunkStopsItsTransfer) {
    const std::vector<Piece> pieces = {{"a.ab", 0, 100000}, {"b.ab", 100000, 200000}};
    const auto files = Combined(200000, pieces);
    Fault stall = MakeFault(Fault::Kind::Stall, 120000, 1);
    // The stall lasts far longer than the five seconds allowed below, so a stop that waited for
    // the transfer would fail the test.
    stall.stallMs = 60000;
    served.server().SetFault("/big/all.bin", stall);
    // The timeout is as long as the stall, so that a timeout isn't what ends the transfer early.
    engine::SetHttpTimeouts({2000, 60000});

    ListProbe probe(&frame);
    auto list = Downloader::DownloadPatchFiles(files, probe.Finish(), probe.Progress(), probe.Single());
    // Once a.ab is reported the chunk is at work on b.ab, which stalls after 20000 of its bytes.
    // Stopping sooner might not catch it in the middle of a file.
    ASSERT_TRUE(FramesUntil([&] { return probe.Singles().size() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    list->StopDownload();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The finish callback has already run when StopDownload returns, without another frame.
    EXPECT_EQ(probe.finishCalls, 1);
    EXPECT_EQ(Downloader::DownloadingCount(), 0);
    EXPECT_FALSE(fs::exists(files[1].savePath));
    EXPECT_FALSE(fs::exists(files[1].savePath + ".temp"));
    // A few more frames give a late second finish the chance to show itself.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(probe.finishCalls, 1);
}

}  // namespace
