// WebDownloader (whole files) and SmallDownloader (ranges of a combined file, resumable) against
// the development content server on loopback.
#include "update/download/WebDownloader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ServedFolder.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "update/download/HttpGet.h"
#include "update/download/SmallDownloader.h"

using Base::HttpGet;
using Base::SmallDownloader;
using Base::WebDownloader;
using Base::WebDownloaderBase;
using Fault = ContentServer::Fault;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::ServedFolder;
namespace fs = std::filesystem;

namespace {

// Gives back what WaitUntil returns, so callers wrap it in ASSERT_TRUE and read error(), crc() or
// the saved file only once finish() has been seen true.
bool WaitFinish(const WebDownloaderBase& d) {
    return testsupport::WaitUntil([&] { return d.finish(); });
}

// What bytes counts depends on the kind: for Corrupt it is the offset of the changed byte, for
// DropAfter and Stall how much of the body is sent before the trouble starts. With times = 1 the
// fault hits one request and the next is served normally, which the resume test relies on; the
// default of -1 leaves it in force.
Fault MakeFault(Fault::Kind kind, int64_t bytes, int times = -1) {
    Fault f{kind};
    f.bytes = bytes;
    f.times = times;
    return f;
}

// Collects what DownloadData delivers. The callback holds a pointer to this object, so a Received
// must outlive the downloader using it; the tests declare it first so that it is destroyed last.
// Its fields are read without the lock, hence only after WaitFinish.
struct Received {
    std::mutex lock;
    int calls = 0;
    std::string bytes;
    std::string path;

    WebDownloaderBase::DataCallback Callback() {
        return [this](std::vector<uint8_t> data, const std::string& savePath) {
            std::lock_guard<std::mutex> guard(lock);
            // bytes is replaced on each call, not appended to, so a delivery in pieces would show
            // both as calls above 1 and as missing data.
            ++calls;
            bytes.assign(data.begin(), data.end());
            path = savePath;
        };
    }
};

class DownloaderTest : public ::testing::Test {
protected:
    // The timeouts are set through a free function and not on a downloader, so a value left behind
    // by one test would carry over into the next.
    void TearDown() override { engine::SetHttpTimeouts({}); }
    // Declared before served, so the capture is in place while the server starts and is removed
    // only after the server is gone.
    testsupport::LogCapture quiet{testsupport::LogSource::Console};
    ServedFolder served;
};

}  // namespace

TEST_F(DownloaderTest, WebDownloaderFetchesWholeFilesAndIsReusableAfterAnError) {
    const std::string bytes = served.Put("res/a.ab", PatternBytes(300000));
    const fs::path save = served.Out("a.ab");
    // ServedFolder creates the served root but not the folder behind Out(), so a test makes it
    // before a downloader writes there.
    fs::create_directories(save.parent_path());
    WebDownloader d;

    // The failure comes first on purpose: the same object is used again below, and its error()
    // must go back to nullopt when the next download succeeds.
    d.DownloadFile(served.Url("res/missing.ab"), save.string());
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), "HTTP 404");

    d.DownloadFile(served.Url("res/a.ab"), save.string(), 5, 10);  // positions are ignored
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_FLOAT_EQ(d.process(), 1.0f);
    EXPECT_TRUE(ReadFile(save) == bytes);
    EXPECT_FALSE(fs::exists(save.string() + ".temp"));

    // The downloader checks no CRC: a corrupted byte arrives as sent, for the scheduler to judge.
    served.server().SetFault("/res/a.ab", MakeFault(Fault::Kind::Corrupt, 777));
    d.DownloadFile(served.Url("res/a.ab"), save.string());
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    std::string flipped = bytes;
    // Must be the same change the server's Corrupt fault makes: byte 777 XORed with 0x5A, every
    // other byte untouched.
    flipped[777] ^= 0x5A;
    EXPECT_TRUE(ReadFile(save) == flipped);
}

// Transfers ending together into one folder share its sync; a file of several megabytes is written
// out while it arrives. Every file must still be stored whole, with the CRC of its bytes.
TEST_F(DownloaderTest, WebDownloadersEndingTogetherEachStoreTheirFileWithItsCrc) {
    constexpr int kCount = 6;
    std::vector<std::string> bytes;
    std::vector<std::unique_ptr<WebDownloader>> downloaders;
    for (int i = 0; i < kCount; ++i) {
        // File 0 has 3145745 bytes, the others 21000 to 25000. All come from the same seed, so a
        // shorter file is a prefix of a longer one and a mix-up between two files shows as a wrong
        // length.
        const size_t size = i == 0 ? 3 * 1024 * 1024 + 17 : 20000 + 1000 * static_cast<size_t>(i);
        bytes.push_back(served.Put("f" + std::to_string(i) + ".ab", PatternBytes(size)));
        downloaders.push_back(std::make_unique<WebDownloader>());
    }
    const fs::path folder = served.Out("together");
    fs::create_directories(folder);
    // Every transfer is started before the first wait. Waiting inside this loop would run them one
    // after another and they would never end together.
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "f" + std::to_string(i) + ".ab";
        downloaders[i]->DownloadFile(served.Url(name), (folder / name).string());
    }
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "f" + std::to_string(i) + ".ab";
        ASSERT_TRUE(WaitFinish(*downloaders[i])) << name;
        EXPECT_EQ(downloaders[i]->error(), std::nullopt) << name;
        EXPECT_TRUE(ReadFile(folder / name) == bytes[i]) << name;
        const auto* data = reinterpret_cast<const Bytef*>(bytes[i].data());
        // crc32(0, nullptr, 0) yields zlib's starting value. The expected CRC is taken from the
        // bytes that were served, not from the stored file, so it checks crc() independently of
        // what reached the disk.
        EXPECT_EQ(downloaders[i]->crc(), static_cast<uint32_t>(crc32_z(crc32(0, nullptr, 0), data, bytes[i].size())))
            << name;
        EXPECT_FALSE(fs::exists(folder / (name + ".temp"))) << name;
    }
}

TEST_F(DownloaderTest, WebDownloaderFailuresKeepTheStoredFileAndLeaveNoTemp) {
    // The second value is the wait for data, in milliseconds, which the stall case meets as "no
    // data for 1000 ms". The server stays silent for 20000 ms, so it is the client that gives up
    // first.
    engine::SetHttpTimeouts({500, 1000});
    served.Put("f.ab", PatternBytes(100000));
    Fault stall = MakeFault(Fault::Kind::Stall, 20000);
    stall.stallMs = 20000;
    const struct {
        const char* label;
        Fault fault;
        std::string error;  // empty: any text
    } cases[] = {
        {"status 500", Fault{Fault::Kind::Status, 500}, "HTTP 500"},
        {"drop", MakeFault(Fault::Kind::DropAfter, 10000), ""},
        {"wrong length", MakeFault(Fault::Kind::WrongLength, 50), ""},
        {"stall", stall, "no data for 1000 ms"},
    };
    const fs::path save = served.Out("f.ab");
    // Stands for a file from an earlier update. Each failure below must leave these exact bytes in
    // place, which means the new data may not touch the final path before the transfer has
    // succeeded.
    testsupport::WriteFile(save, "stored earlier");
    for (const auto& c : cases) {
        served.server().SetFault("/f.ab", c.fault);
        // A new downloader for each case, so no error or progress carries over from the case
        // before.
        WebDownloader d;
        d.DownloadFile(served.Url("f.ab"), save.string());
        ASSERT_TRUE(WaitFinish(d)) << c.label;
        ASSERT_TRUE(d.error().has_value()) << c.label;
        EXPECT_FALSE(d.error()->empty()) << c.label;
        if (!c.error.empty()) {
            EXPECT_EQ(*d.error(), c.error) << c.label;
        }
        EXPECT_EQ(ReadFile(save), "stored earlier") << c.label << ": " << *d.error();
        // A whole-file download does not resume, so its partial file is removed. SmallDownloader
        // differs: it keeps the .temp file to continue from.
        EXPECT_FALSE(fs::exists(save.string() + ".temp")) << c.label;
    }
}

TEST_F(DownloaderTest, DownloadDataHandsBytesAndPathToTheCallbackAndWritesNoFile) {
    const std::string bytes = served.Put("big.bin", PatternBytes(200000));
    const fs::path save = served.Out("x.lua");
    // The folder is created although nothing should be written to it, because fs::is_empty at the
    // end throws for a path that does not exist.
    fs::create_directories(save.parent_path());
    {
        Received got;
        WebDownloader d;
        d.DownloadData(served.Url("big.bin"), save.string(), got.Callback());
        ASSERT_TRUE(WaitFinish(d));
        EXPECT_EQ(d.error(), std::nullopt);
        EXPECT_EQ(got.calls, 1);
        EXPECT_TRUE(got.bytes == bytes);
        EXPECT_EQ(got.path, save.string());
    }
    {
        Received got;
        SmallDownloader d;
        // The end position is exclusive for the caller: 1000 to 1100 must deliver 100 bytes, 1000
        // through 1099, in a single call.
        d.DownloadData(served.Url("big.bin"), save.string(), got.Callback(), 1000, 1100);
        ASSERT_TRUE(WaitFinish(d));
        EXPECT_EQ(d.error(), std::nullopt);
        EXPECT_EQ(got.calls, 1);
        EXPECT_TRUE(got.bytes == bytes.substr(1000, 100));
        EXPECT_EQ(got.path, save.string());
    }
    EXPECT_TRUE(fs::is_empty(save.parent_path()));
}

TEST_F(DownloaderTest, SmallDownloaderAsksForTheEndIncludedAndWritesOnlyTheRange) {
    const std::string combined = served.Put("big/combined.bin", PatternBytes(50000));
    const struct {
        int start, end;  // the file's bytes [start, end) inside the combined file
    } cases[] = {{0, 1}, {100, 4196}, {12345, 40000}, {40000, 50000}};  // the last ends at the end of file
    for (const auto& c : cases) {
        // Empties the request log so that the size of 1 checked below counts this case alone.
        served.server().ClearRequests();
        // Named after the start position, so each case has its own .temp path and cannot resume
        // from the leftovers of another.
        const fs::path save = served.Out("r" + std::to_string(c.start));
        fs::create_directories(save.parent_path());
        SmallDownloader d;
        d.DownloadFile(served.Url("big/combined.bin"), save.string(), c.start, c.end);
        ASSERT_TRUE(WaitFinish(d)) << c.start;
        EXPECT_EQ(d.error(), std::nullopt) << c.start;
        EXPECT_FLOAT_EQ(d.process(), 1.0f) << c.start;
        EXPECT_TRUE(ReadFile(save) == combined.substr(c.start, c.end - c.start)) << c.start;
        EXPECT_FALSE(fs::exists(save.string() + ".temp"));
        const auto log = served.server().Requests();
        ASSERT_EQ(log.size(), 1u);
        // HTTP counts the last position of a range as included, so the request covers one byte
        // more than the caller wants. For {0, 1} it is bytes=0-1, two bytes, of which one is
        // stored. For {40000, 50000} the last existing byte is 49999, and the reply simply ends
        // there.
        EXPECT_EQ(log[0].range, "bytes=" + std::to_string(c.start) + "-" + std::to_string(c.end));
    }
}

TEST_F(DownloaderTest, SmallDownloaderResumesAfterTheBytesAnInterruptedAttemptKept) {
    const std::string combined = served.Put("c.bin", PatternBytes(100000));
    // Breaks the first request after 10000 body bytes; the count of 1 lets the second one run to
    // its end.
    served.server().SetFault("/c.bin", MakeFault(Fault::Kind::DropAfter, 10000, 1));
    const fs::path save = served.Out("res.ab");
    fs::create_directories(save.parent_path());
    const std::string temp = save.string() + ".temp";
    SmallDownloader d;

    d.DownloadFile(served.Url("c.bin"), save.string(), 20000, 70000);
    ASSERT_TRUE(WaitFinish(d));
    ASSERT_TRUE(d.error().has_value());
    EXPECT_FALSE(fs::exists(save));
    // The length of the .temp file is the only record checked here of how far the attempt got; the
    // next request starts at 20000 + 10000 = 30000.
    EXPECT_EQ(fs::file_size(temp), 10000u);

    // Same URL, path and range as before. The stored file must join the 10000 kept bytes to the
    // 40000 fetched now, without a gap or an overlap.
    d.DownloadFile(served.Url("c.bin"), save.string(), 20000, 70000);
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_TRUE(ReadFile(save) == combined.substr(20000, 50000));
    EXPECT_FALSE(fs::exists(temp));
    const auto log = served.server().Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].range, "bytes=20000-70000");
    EXPECT_EQ(log[1].range, "bytes=30000-70000");
}

TEST_F(DownloaderTest, SmallDownloaderFailuresAreErrorsAndKeepWhatArrived) {
    served.Put("c.bin", PatternBytes(30000));
    const fs::path save = served.Out("s.ab");
    fs::create_directories(save.parent_path());
    const std::string temp = save.string() + ".temp";
    SmallDownloader d;

    d.DownloadFile(served.Url("nothing.bin"), save.string(), 0, 100);
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), "HTTP 404");
    // The body of an error reply must not land in .temp, or the next attempt would take it for the
    // start of the range.
    EXPECT_FALSE(fs::exists(temp));

    // A range that runs two bytes past the file comes back short without an HTTP error.
    d.DownloadFile(served.Url("c.bin"), save.string(), 29000, 30002);
    ASSERT_TRUE(WaitFinish(d));
    ASSERT_TRUE(d.error().has_value());
    // The range asks for 30002 - 29000 = 1002 bytes, but the file ends after 30000, so 1000
    // arrive. The short count has to be caught by the downloader itself.
    EXPECT_NE(d.error()->find("got 1000 of 1002"), std::string::npos) << *d.error();
    EXPECT_FALSE(fs::exists(save));
    // Without this, the 1000 bytes left from the short range would pass for the start of the next
    // one, 0 to 30000, since they go to the same .temp path.
    fs::remove(temp);

    engine::SetHttpTimeouts({500, 1000});
    // Limited to one request so that the last download of this test, from the same URL, is not
    // stalled as well.
    Fault stall = MakeFault(Fault::Kind::Stall, 4000, 1);
    stall.stallMs = 20000;
    served.server().SetFault("/c.bin", stall);
    d.DownloadFile(served.Url("c.bin"), save.string(), 0, 30000);
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), "no data for 1000 ms");
    EXPECT_EQ(fs::file_size(temp), 4000u);

    // A temporary file longer than the range is not an earlier attempt at it: fetched afresh.
    testsupport::WriteFile(temp, std::string(500, 'x'));
    // The range is 100 bytes long and the .temp file 500, so there is no position inside the range
    // to continue from.
    d.DownloadFile(served.Url("c.bin"), save.string(), 100, 200);
    ASSERT_TRUE(WaitFinish(d));
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_TRUE(ReadFile(save) == PatternBytes(30000).substr(100, 100));
}

TEST_F(DownloaderTest, CloseAndDestructionStopAStalledTransferPromptly) {
    // The server stalls past the shared wait and the client waits as long for data, so within the
    // wait only a cancel can end the transfer.
    served.Put("c.bin", PatternBytes(30000));
    // No count is given, so the fault stays in force and stalls both transfers of this test.
    Fault stall = MakeFault(Fault::Kind::Stall, 2000);
    stall.stallMs = 120000;
    served.server().SetFault("/c.bin", stall);
    engine::SetHttpTimeouts({2000, 120000});
    const fs::path save = served.Out("s.ab");
    fs::create_directories(save.parent_path());

    SmallDownloader small;
    small.DownloadFile(served.Url("c.bin"), save.string(), 0, 30000);
    // Waits until some data has arrived, so that Close meets a transfer in the middle of its stall
    // and not one that has yet to begin.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return small.process() > 0; }));
    small.Close(false);
    // Checked without waiting: by the time Close returns, the transfer must already be over.
    EXPECT_TRUE(small.finish());
    EXPECT_EQ(small.error(), "cancelled");
    EXPECT_EQ(fs::file_size(save.string() + ".temp"), 2000u);  // kept for the next attempt

    auto web = std::make_unique<WebDownloader>();
    web->DownloadFile(served.Url("c.bin"), save.string());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return web->process() > 0; }));
    std::atomic<bool> destroyed{false};
    // Destroyed on a thread of its own so that this one can keep time. If the destructor waited
    // for the stall, calling it here would block the test for up to 120000 ms.
    std::thread owner([&] {
        web.reset();
        destroyed = true;
    });
    // EXPECT and not ASSERT, because the join below has to be reached: leaving the test with the
    // thread still joinable would end the whole process through std::terminate.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return destroyed.load(); })) << "destruction waited for the stall";
    owner.join();
}
