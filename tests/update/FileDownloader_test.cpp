// FileDownloader against the in-process content server: piece plans, interruption and resume,
// joined piece errors, the data hand-over, and the progress files it must not trust.
#include "update/download/FileDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "ServedFolder.h"
#include "support/WaitUntil.h"

using Base::FileDownloader;
using Fault = ContentServer::Fault;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::ServedFolder;
using testsupport::WaitUntil;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Records = std::vector<std::pair<int32_t, int32_t>>;

// A download that failed or was closed also counts as finished, so a true result says nothing
// about success; callers look at error() next.
bool WaitFinish(const FileDownloader& d) {
    return WaitUntil([&] { return d.finish(); });
}

// Builds a progress file: 8 bytes per piece, the next position to fetch and then the piece's end,
// both as 32-bit little-endian integers. 750000 is 0x000B71B0 and becomes the bytes B0 71 0B 00.
std::string EncodeRecords(const Records& records) {
    std::string bytes;
    for (const auto& [current, end] : records) {
        for (int32_t v : {current, end}) {
            // Going through uint32_t keeps the shift well defined in effect for negative values
            // too, so that -5 can be written as FB FF FF FF.
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
        }
    }
    return bytes;
}

Records DecodeRecords(const std::string& bytes) {
    Records records;
    auto at = [&](size_t i) {
        uint32_t v = 0;
        // The byte passes through uint8_t first: where char is signed, B0 would otherwise widen to
        // FFFFFFB0 and overwrite the higher bytes of the result.
        for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
        return static_cast<int32_t>(v);
    };
    // A tail shorter than 8 bytes is ignored, so an empty or missing record shows up as a
    // difference in the number of records.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) records.emplace_back(at(i), at(i + 4));
    return records;
}

// The Range headers asked for, sorted (pieces run in parallel); requests without one are left out.
std::vector<std::string> Ranges(const ContentServer& server) {
    std::vector<std::string> ranges;
    for (const auto& r : server.Requests()) {
        if (!r.range.empty()) ranges.push_back(r.range);
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// "bytes=a-b" for every piece between consecutive bounds, sorted as Ranges sorts.
std::vector<std::string> PieceRanges(const std::vector<int64_t>& bounds) {
    std::vector<std::string> ranges;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        // Neighbouring pieces share a bound: {0, 750000, 1500000} gives bytes=0-750000 and
        // bytes=750000-1500000.
        ranges.push_back("bytes=" + std::to_string(bounds[i]) + "-" + std::to_string(bounds[i + 1]));
    }
    // The order is that of text, not of numbers: bytes=875000-1750000 comes after
    // bytes=2625000-3500000. Both sides of a comparison must be sorted this way.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

class FileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(served.started());
        // Some tests write the temporary and progress files themselves before any download has
        // run, so the folder has to exist by then.
        fs::create_directories(target.parent_path());
    }
    // The partial bytes gather here while the file at Cfg records how far each piece got. Both
    // vanish after a success and stay after an interruption, and a resume needs the two to agree.
    std::string Temp() const { return target.string() + ".temp"; }
    std::string Cfg() const { return target.string() + ".downloadcfg"; }

    ServedFolder served;
    // Its initialiser calls served, so it must stay declared after that member.
    fs::path target = served.Out("file.bin");
};

TEST_F(FileDownloaderTest, SplitsIntoPiecesBySizeAndRenamesTheWholeFile) {
    // The bounds spell out the plan for each size: 1000 bytes stay in one piece, 3,500,000 become
    // four of 875,000, and 10 MiB become five of 2 MiB.
    const struct {
        int64_t size;
        std::vector<int64_t> bounds;
    } cases[] = {
        {1000, {0, 1000}},
        {3500000, {0, 875000, 1750000, 2625000, 3500000}},
        {10 * 1048576, {0, 2097152, 4194304, 6291456, 8388608, 10485760}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = served.Put("f.bin", PatternBytes(static_cast<size_t>(c.size)));
        served.server().ClearRequests();
        FileDownloader d;
        d.DownloadFile(served.Url("f.bin"), target.string());
        ASSERT_TRUE(WaitFinish(d));
        EXPECT_EQ(d.error(), std::nullopt);
        EXPECT_FLOAT_EQ(d.process(), 1.0f);
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_FALSE(fs::exists(Temp()));
        EXPECT_FALSE(fs::exists(Cfg()));
        // The size request first, without a range; then one range per piece.
        const auto requests = served.server().Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().range, "");
        EXPECT_EQ(Ranges(served.server()), PieceRanges(c.bounds));
    }
}

TEST_F(FileDownloaderTest, InterruptedPiecesResumeWhereTheyStopped) {
    // 1,500,000 bytes: two pieces of 750,000.
    const std::string content = served.Put("big.bin", PatternBytes(1500000));
    // The drop strikes both pieces, so each stops 100,000 bytes after its own start and the run
    // ends with 200,000 of 1,500,000 bytes.
    Fault drop{Fault::Kind::DropAfter};
    drop.bytes = 100000;
    served.server().SetFault("/big.bin", drop);

    FileDownloader d;
    d.DownloadFile(served.Url("big.bin"), target.string());
    ASSERT_TRUE(WaitFinish(d));
    ASSERT_TRUE(d.error().has_value());
    const std::string text = *d.error();
    // Each piece contributes one error, joined by a newline. Exactly one newline with text on both
    // sides therefore means that both errors were kept.
    const size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_GT(newline, 0u);
    EXPECT_LT(newline + 1, text.size());
    EXPECT_EQ(text.find('\n', newline + 1), std::string::npos) << text;
    EXPECT_FLOAT_EQ(d.process(), 200000.0f / 1500000.0f);
    EXPECT_FALSE(fs::exists(target));
    // The first number of a record moves with the data while the end stays put: the second piece
    // began at 750,000 and stands at 850,000.
    EXPECT_EQ(DecodeRecords(ReadFile(Cfg())), (Records{{100000, 750000}, {850000, 1500000}}));
    const std::string temp = ReadFile(Temp());
    // The temporary file has its full length from early on, because pieces write at their own
    // offsets. Only the first 100,000 bytes of each piece have arrived, so only those are
    // compared.
    ASSERT_EQ(temp.size(), content.size());
    EXPECT_EQ(temp.compare(0, 100000, content, 0, 100000), 0);
    EXPECT_EQ(temp.compare(750000, 100000, content, 750000, 100000), 0);

    // The resumed run counts what is on disk and asks only for the rest; closing it while the
    // server holds back keeps both files as they were.
    const std::vector<std::string> rest = {"bytes=100000-750000", "bytes=850000-1500000"};
    served.server().ClearFaults();
    served.server().ClearRequests();
    Fault stall{Fault::Kind::Stall};
    // With no body byte sent before the stall, the recorded positions cannot move before the
    // download is closed.
    stall.bytes = 0;
    stall.stallMs = 5000;
    served.server().SetFault("/big.bin", stall);
    d.DownloadFile(served.Url("big.bin"), target.string());
    // Two requests are the two pieces; a resumed run sends no size request ahead of them.
    ASSERT_TRUE(WaitUntil([&] { return served.server().Requests().size() == 2; }));
    EXPECT_FLOAT_EQ(d.process(), 200000.0f / 1500000.0f);
    EXPECT_EQ(Ranges(served.server()), rest);
    d.Close(true);
    ASSERT_TRUE(WaitFinish(d));
    // Being closed by the caller is not an error, unlike the dropped connections of the first run.
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_EQ(DecodeRecords(ReadFile(Cfg())), (Records{{100000, 750000}, {850000, 1500000}}));
    EXPECT_FALSE(fs::exists(target));

    served.server().ClearFaults();
    served.server().ClearRequests();
    // The same object runs for the third time, so nothing of the earlier error or the close may
    // carry over.
    d.DownloadFile(served.Url("big.bin"), target.string());
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_EQ(Ranges(served.server()), rest);
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_FALSE(fs::exists(Cfg()));
}

TEST_F(FileDownloaderTest, DownloadDataHandsTheBytesToTheCallbackInsteadOfWritingTheFile) {
    const std::string content = served.Put("data.bin", PatternBytes(1500000, 7));
    int calls = 0;
    std::string got;
    std::string gotPath;
    std::thread::id callbackThread;
    FileDownloader d;
    // The callback fills plain locals from another thread. Reading them after WaitFinish relies on
    // finish() turning true only once the callback has returned.
    d.DownloadData(served.Url("data.bin"), target.string(), [&](std::vector<uint8_t> bytes, const std::string& path) {
        ++calls;
        got.assign(bytes.begin(), bytes.end());
        gotPath = path;
        callbackThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, content);
    EXPECT_EQ(gotPath, target.string());
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_FALSE(fs::exists(Cfg()));
}

TEST_F(FileDownloaderTest, ResumeWithEveryPieceCompleteFinishesWithoutRequests) {
    const std::string content = served.Put("done.bin", PatternBytes(1500000, 3));
    WriteFile(Temp(), content);
    // Each position equals its end, so no piece has anything left to fetch. The temporary file
    // only needs renaming, and not even the size is asked for.
    WriteFile(Cfg(), EncodeRecords({{750000, 750000}, {1500000, 1500000}}));
    FileDownloader d;
    d.DownloadFile(served.Url("done.bin"), target.string());
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_FLOAT_EQ(d.process(), 1.0f);
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_FALSE(fs::exists(Cfg()));
    EXPECT_TRUE(served.server().Requests().empty());
}

TEST_F(FileDownloaderTest, ProgressFileThatDoesNotFitTheTemporaryFileMeansAFreshStart) {
    const std::string content = served.Put("fresh.bin", PatternBytes(1500000, 5));
    // Records that fit would be {0, 750000} and {750000, 1500000}: whole 8-byte records, no more
    // than there are pieces, rising ends, each position between the previous end and its own, and
    // a last end equal to the file's length.
    const struct {
        const char* why;
        std::string cfg;
    } cases[] = {
        {"not whole records", std::string(7, '\0')},
        {"more records than pieces", EncodeRecords({{0, 250000}, {250000, 500000}, {500000, 750000},
                                                    {750000, 1000000}, {1000000, 1250000}, {1250000, 1500000}})},
        {"ends not increasing", EncodeRecords({{0, 1000000}, {1000000, 900000}, {900000, 1500000}})},
        {"position past its end", EncodeRecords({{0, 750000}, {1600000, 1500000}})},
        {"position inside the previous piece", EncodeRecords({{0, 750000}, {700000, 1500000}})},
        {"negative position", EncodeRecords({{-5, 750000}, {750000, 1500000}})},
        {"last end is not the file's length", EncodeRecords({{0, 750000}, {750000, 1400000}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The length is right but the bytes come from another seed, so anything wrongly kept from
        // this file would show when the content is compared.
        WriteFile(Temp(), PatternBytes(1500000, 99));
        WriteFile(Cfg(), c.cfg);
        served.server().ClearRequests();
        FileDownloader d;
        d.DownloadFile(served.Url("fresh.bin"), target.string());
        ASSERT_TRUE(WaitFinish(d));
        EXPECT_EQ(d.error(), std::nullopt);
        EXPECT_EQ(ReadFile(target), content);
        const auto requests = served.server().Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().range, "");
        EXPECT_EQ(Ranges(served.server()), PieceRanges({0, 750000, 1500000}));
        // Without this, the next case could pass on the file stored by this one.
        fs::remove(target);
    }
}

TEST_F(FileDownloaderTest, FailedSizeRequestFinishesWithItsErrorAndCreatesNothing) {
    FileDownloader d;
    d.DownloadFile(served.Url("missing.bin"), target.string());
    ASSERT_TRUE(WaitFinish(d));
    // With the size unknown there are no pieces to plan, so the error is that of the one request,
    // and neither side file is created.
    EXPECT_EQ(d.error(), std::optional<std::string>("HTTP 404"));
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_FALSE(fs::exists(Cfg()));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileDownloaderTest, DestroyingARunningDownloadStopsItAndKeepsItsFiles) {
    served.Put("slow.bin", PatternBytes(1000));
    Fault stall{Fault::Kind::Stall};
    stall.bytes = 0;
    served.server().SetFault("/slow.bin", stall);
    {
        FileDownloader d;
        d.DownloadFile(served.Url("slow.bin"), target.string());
        // Waiting for a request with a range, not just for the size request, ensures that the
        // piece has started and both side files exist when the scope ends.
        ASSERT_TRUE(WaitUntil([&] { return Ranges(served.server()).size() == 1; }));
    }
    // No body byte arrived, so the position is still 0, and the temporary file already has the
    // full 1000 bytes. Leaving the scope must have stopped the download before these files are
    // read.
    EXPECT_EQ(DecodeRecords(ReadFile(Cfg())), (Records{{0, 1000}}));
    EXPECT_EQ(fs::file_size(Temp()), 1000u);
}

}  // namespace
