// Download lists against the development content server: reports and their frames, shared
// transfers, retries, the limit of running lists, pause, ranges and LZMA files.
#include "update/download/Downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DownloadListProbe.h"
#include "base/LzmaContainer.h"

namespace {

using Base::DownloadFile;
using testsupport::ListProbe;
using testsupport::PatternBytes;
using testsupport::ReadFile;
namespace fs = std::filesystem;

class DownloadListsTest : public testsupport::DownloadListTest {};

// An empty string stands for a failed encode, which the caller has to rule out before it serves
// the bytes.
std::string Lzma(const std::string& content) {
    const auto packed = Base::LzmaContainer::Encode(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    return packed ? std::string(packed->begin(), packed->end()) : std::string();
}

// Both files already lie at their save paths with the bytes their records describe, so the list
// has nothing to fetch: it reports while DownloadFiles is still running, and the server must see
// no request.
TEST_F(DownloadListsTest, AllCurrentListReportsDuringStartAndFinishesAFrameAfterProgressOne) {
    std::vector<DownloadFile> files;
    for (const char* name : {"a.ab", "b.ab"}) {
        files.push_back(Served(name, PatternBytes(3000)));
        testsupport::WriteFile(files.back().savePath, PatternBytes(3000));
    }
    ListProbe probe(&frame);
    auto list = Downloader::DownloadFiles(files, probe.Finish(), probe.Progress(), probe.Single());
    ASSERT_NE(list, nullptr);
    // Checked before any frame has run, so these reports can only have come from inside
    // DownloadFiles.
    EXPECT_EQ(probe.Singles(), (std::vector<std::string>{Out("a.ab"), Out("b.ab")}));
    EXPECT_EQ(probe.progress, std::vector<float>{1.0f});

    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.finishCalls, 1);
    EXPECT_EQ(probe.progress.back(), 1.0f);
    // Finishing is a frame of its own: if the last report of 1.0 came during the start, at frame
    // 0, the finish callback belongs to frame 1.
    EXPECT_EQ(probe.finishFrame, probe.lastProgressFrame + 1);
    EXPECT_TRUE(served.server().Requests().empty());
    EXPECT_EQ(Logged(3, "Downloader:" + std::to_string(list->Id())).front(),
              "Downloader:" + std::to_string(list->Id()) + "    Start : 2");
    EXPECT_EQ(Logged(3, " complete!").size(), 1u);
    EXPECT_EQ(Downloader::DownloadingCount(), 0);

    // An empty list finishes at once and gives no list.
    ListProbe empty(&frame);
    EXPECT_EQ(Downloader::DownloadFiles({}, empty.Finish()), nullptr);
    EXPECT_EQ(empty.finishCalls, 1);
}

TEST_F(DownloadListsTest, WholeFilesArriveThroughDropsWithProgressThatNeverDecreases) {
    // Set below the seven files of this list; TearDown restores the former value.
    Downloader::maxDownloadCnt = 3;
    std::vector<DownloadFile> files;
    std::vector<std::string> expected;
    int total = 0;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "res/f" + std::to_string(i) + ".ab";
        files.push_back(Served(name, PatternBytes(150000 + i * 1000, i + 1)));
        expected.push_back(Out(name));
        // Record sizes are in KiB, rounded up: 150000 bytes count as 147. TotoalSize is compared
        // with this sum at the end, so it is in KiB too.
        total += files.back().size;
    }
    // The fault applies once: the first attempt at f1.ab breaks off after 60000 of its 151000
    // bytes and the next one gets the whole file. That is the single retry warning expected below.
    served.server().SetFault("/res/f1.ab", MakeFault(Fault::Kind::DropAfter, 60000, 1));
    testsupport::WriteFile(files[2].savePath, "stale");  // replaced: its CRC does not match

    ListProbe probe(&frame);
    auto list = Downloader::DownloadFiles(files, probe.Finish(), probe.Progress(), probe.Single());
    ASSERT_TRUE(Finish(probe));
    // Worker threads may report the files in any order. Singles sorts the paths, and f0 to f6 were
    // added in sorted order, so the two lists can be compared directly.
    EXPECT_EQ(probe.Singles(), expected);
    for (int i = 0; i < 7; ++i) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two files of 150 KB into the
        // test output.
        EXPECT_TRUE(ReadFile(files[i].savePath) == PatternBytes(150000 + i * 1000, i + 1)) << i;
        EXPECT_FALSE(fs::exists(files[i].savePath + ".temp")) << i;
    }
    EXPECT_TRUE(probe.ProgressNeverDecreased());
    EXPECT_GT(probe.progress.size(), 2u);
    EXPECT_EQ(probe.progress.back(), 1.0f);
    EXPECT_EQ(probe.finishFrame, probe.lastProgressFrame + 1);
    EXPECT_EQ(Logged(2, "retry download file : " + files[1].url).size(), 1u);
    EXPECT_TRUE(list->IsDone());
    EXPECT_EQ(list->TotoalSize(), total);
}

TEST_F(DownloadListsTest, AFailingFileIsTriedOnUrlUrlUrl2ThenGivenUpAndTheListStillFinishes) {
    DownloadFile good = Served("good.ab", PatternBytes(5000));
    // Neither URL has a file behind it, so each attempt ends in a 404. The CRC 1234 must differ
    // from that of the bytes stored at the save path below, or the file would count as current and
    // never be requested.
    DownloadFile bad(served.Url("gone/one.ab"), served.Url("gone/two.ab"), Out("bad.ab"), 10, 1234);
    // The two leftovers have different fates: giving the file up removes the progress file but
    // leaves the older file at the save path untouched.
    testsupport::WriteFile(bad.savePath + ".downloadcfg", "left by a threaded download");
    testsupport::WriteFile(bad.savePath, "stored earlier");

    ListProbe probe(&frame);
    auto list = Downloader::DownloadFiles({bad, good}, probe.Finish(), probe.Progress(), probe.Single());
    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.Singles(), std::vector<std::string>{good.savePath});
    std::vector<std::string> badRequests;
    // The good file is fetched in the same list and its request may fall anywhere between these,
    // so the paths are filtered before their order is checked.
    for (const auto& p : RequestedPaths()) {
        if (p.starts_with("/gone/")) badRequests.push_back(p);
    }
    EXPECT_EQ(badRequests, (std::vector<std::string>{"/gone/one.ab", "/gone/one.ab", "/gone/two.ab"}));
    const std::string prefix = "Downloader:" + std::to_string(list->Id()) + "    ";
    EXPECT_EQ(Logged(0, "Error:HTTP 404").size(), 3u);
    // Three attempts give three errors but two retry warnings, since the first attempt is no
    // retry. A warning names the URL about to be tried, while the final failure names the first
    // URL even though url2 was tried last.
    EXPECT_EQ(Logged(2, "retry download file : "),
              (std::vector<std::string>{prefix + "retry download file : " + bad.url,
                                        prefix + "retry download file : " + bad.url2}));
    EXPECT_EQ(Logged(0, " fail!"), std::vector<std::string>{prefix + "download file : " + bad.url + " fail!"});
    EXPECT_FALSE(fs::exists(bad.savePath + ".downloadcfg"));
    EXPECT_EQ(ReadFile(bad.savePath), "stored earlier");
}

TEST_F(DownloadListsTest, ListsWantingOneUrlShareItsTransfer) {
    // The owner's first attempt stalls; the second list starts while it is in transfer and waits
    // for the owner's outcome: a stored file, a stop (it then fetches the file itself) or a file
    // given up (it gives it up too, not reported as stored).
    enum class Owner { Finishes, Stops, GivesUp };
    // The stall of the stopped owner is much longer than the others, so that its transfer is still
    // running when StopDownload is called some twenty frames later.
    const struct {
        const char* name;
        Owner owner;
        int stallMs;
        bool ownerGets;
        bool waiterGets;
        size_t requests;  // stalled attempt + retry | stalled attempt + the waiter's | three attempts
    } cases[] = {
        {"finishes.ab", Owner::Finishes, 1000, true, true, 2},
        {"stops.ab", Owner::Stops, 20000, false, true, 2},
        {"gives-up.ab", Owner::GivesUp, 1000, false, false, 3},
    };
    // The second value is raised above the longest stall, 20000 ms, so that no timeout ends a
    // stalled transfer before the case has played out.
    engine::SetHttpTimeouts({2000, 30000});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases. Old entries would end the wait for the owner's
        // request too early and spoil the comparison of the request list at the end.
        served.server().ClearRequests();
        const std::string name = c.name;
        DownloadFile file = Served(name, PatternBytes(200000));
        // The first answer stops after 50000 of 200000 bytes, and the count of 1 leaves later
        // attempts undisturbed.
        Fault stall = MakeFault(Fault::Kind::Stall, 50000, 1);
        stall.stallMs = c.stallMs;
        served.server().SetFault("/" + name, stall);

        ListProbe owner(&frame);
        ListProbe waiter(&frame);
        auto first = Downloader::DownloadFiles({file}, owner.Finish(), {}, owner.Single());
        // The second list may start only after the server has logged the owner's request;
        // otherwise it might find no transfer to wait for.
        ASSERT_TRUE(FramesUntil([&] { return !served.server().Requests().empty(); }));
        auto second = Downloader::DownloadFiles({file}, waiter.Finish(), {}, waiter.Single());
        // These frames give the second list time to act. Had it opened a transfer of its own, the
        // extra request would show in the list compared below.
        for (int i = 0; i < 20; ++i) Frame();
        if (c.owner == Owner::Stops) first->StopDownload();
        // The stalled attempt was already being answered, so it counts as the first request; the
        // two retries then find no file, which makes three.
        if (c.owner == Owner::GivesUp) fs::remove(served.root() / name);  // the retries meet 404s
        ASSERT_TRUE(Finish(waiter));
        ASSERT_TRUE(Finish(owner));

        const std::vector<std::string> stored{file.savePath};
        EXPECT_EQ(owner.Singles(), c.ownerGets ? stored : std::vector<std::string>{});
        EXPECT_EQ(waiter.Singles(), c.waiterGets ? stored : std::vector<std::string>{});
        EXPECT_EQ(owner.finishCalls, 1);
        // Both lists store to the same path, so a file fetched by the waiter exists even where the
        // owner reported nothing.
        EXPECT_EQ(fs::exists(file.savePath), c.waiterGets);
        if (c.waiterGets) {
            EXPECT_TRUE(ReadFile(file.savePath) == PatternBytes(200000));
        }
        EXPECT_EQ(RequestedPaths(), std::vector<std::string>(c.requests, "/" + name));
    }
    EXPECT_EQ(Logged(0, "gives-up.ab fail!").size(), 2u);  // the owner's and the waiter's
}

TEST_F(DownloadListsTest, TheEleventhListWaitsForADisposedOneWhileASoundListStartsAtOnce) {
    served.Put("slow.ab", PatternBytes(100000));
    // The fault has to hold for ten requests, so the number of times stays at the default instead
    // of the 1 used elsewhere.
    Fault stall = MakeFault(Fault::Kind::Stall, 1000);
    stall.stallMs = 60000;
    served.server().SetFault("/slow.ab", stall);
    engine::SetHttpTimeouts({2000, 60000});

    std::vector<std::shared_ptr<Downloader>> running;
    std::vector<std::unique_ptr<ListProbe>> probes;
    for (int i = 0; i < 10; ++i) {
        // 98 is the size of 100000 bytes in KiB, rounded up. The CRC is a placeholder, as these
        // transfers are not meant to complete.
        DownloadFile f(served.Url("slow.ab"), "", Out("slow" + std::to_string(i) + ".ab"), 98, 1);
        // The query makes the URLs differ but leaves the path at /slow.ab, so the stall set for
        // that path still applies.
        f.url += "?list=" + std::to_string(i);  // one transfer each, not one shared
        probes.push_back(std::make_unique<ListProbe>(&frame));
        running.push_back(Downloader::DownloadFiles({f}, probes.back()->Finish()));
    }
    EXPECT_EQ(Downloader::DownloadingCount(), 10);

    ListProbe ordinary(&frame);
    // Ten lists are running, which is the limit for ordinary ones, so this one is queued and
    // logged as waiting.
    auto eleventh = Downloader::DownloadFiles({Served("late.ab", PatternBytes(1000))}, ordinary.Finish());
    EXPECT_EQ(Downloader::WaitingCount(), 1u);
    EXPECT_EQ(Logged(3, "Waite : ").size(), 1u);

    ListProbe sound(&frame);
    // A sound list passes the limit and raises the count to 11. Its pointer is dropped here, so
    // the list must stay alive without the caller holding it.
    Downloader::DownloadFiles({Served("music/song.MP3", PatternBytes(2000))}, sound.Finish());
    EXPECT_EQ(Downloader::DownloadingCount(), 11);
    ASSERT_TRUE(Finish(sound));
    // With the sound list finished, ten stalled lists are left. Its end must not let the waiting
    // list in, and these frames would reveal it if it did.
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_FALSE(ordinary.finished());
    EXPECT_EQ(Downloader::WaitingCount(), 1u);

    // Disposing frees the place at once: the waiting count is checked before another frame runs.
    running[3]->Dispose();
    EXPECT_EQ(Downloader::WaitingCount(), 0u);
    ASSERT_TRUE(Finish(ordinary));
    EXPECT_TRUE(fs::exists(Out("late.ab")));
    EXPECT_EQ(probes[3]->finishCalls, 0);  // Dispose does not finish; StopDownload does

    // List 3 is stopped here after being disposed, hence the bound of at most one finish per
    // probe. No frame runs before the checks, so StopDownload itself has to call the finish
    // callback and lower the count.
    for (auto& list : running) list->StopDownload();
    for (auto& p : probes) EXPECT_LE(p->finishCalls, 1);
    EXPECT_EQ(probes[0]->finishCalls, 1);
    EXPECT_EQ(Downloader::DownloadingCount(), 0);
}

TEST_F(DownloadListsTest, APausedListNeitherReportsNorFinishesUntilResumed) {
    DownloadFile file = Served("p.ab", PatternBytes(4000));
    ListProbe probe(&frame);
    auto list = Downloader::DownloadFiles({file}, probe.Finish(), probe.Progress(), probe.Single());
    list->PauseDownload(true);
    // Starting the list may already have produced a report, so the count at this point is the
    // baseline rather than zero.
    const size_t reports = probe.progress.size();
    // Each frame sleeps for at least 1 ms, which leaves a 4000-byte transfer time to complete in
    // the background and tempt the paused list to report it.
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_EQ(probe.progress.size(), reports);
    EXPECT_TRUE(probe.Singles().empty());
    EXPECT_FALSE(probe.finished());
    list->PauseDownload(false);
    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.Singles(), std::vector<std::string>{file.savePath});
    // Pausing and resuming each write this line, hence two.
    EXPECT_EQ(Logged(3, "PauseDownload : ").size(), 2u);
}

TEST_F(DownloadListsTest, RangeCapableFilesComeAsRangesOfTheCombinedFileAndTheRestWhole) {
    Downloader::downloadType = 2;
    const std::string combined = served.Put("big/all.bin", PatternBytes(30000, 7));
    std::vector<DownloadFile> files;
    for (const auto& [name, start, end] : {std::tuple{"r1.ab", 100, 9000}, std::tuple{"r2.ab", 20000, 30000}}) {
        // Nothing is served under the file's own URL, so it can succeed only through the combined
        // file. The end is one past the last byte kept: r1.ab holds bytes 100 to 8999, 8900 in
        // all, or 9 KiB rounded up.
        DownloadFile f(served.Url(name), "", Out(name), testsupport::SizeKiB(end - start),
                       FileHelper::GetCrc(combined.substr(start, end - start)));
        f.SetBigDownloadParam(served.Url("big/all.bin"), "", start, end, true);
        files.push_back(f);
    }
    files.push_back(Served("whole.ab", PatternBytes(5000)));

    ListProbe probe(&frame);
    Downloader::DownloadFiles(files, probe.Finish(), {}, probe.Single());
    ASSERT_TRUE(Finish(probe));
    EXPECT_EQ(probe.Singles(), (std::vector<std::string>{Out("r1.ab"), Out("r2.ab"), Out("whole.ab")}));
    EXPECT_TRUE(ReadFile(Out("r2.ab")) == combined.substr(20000));
    std::vector<std::string> seen;
    // A request without a range leaves an empty string after the space, which is why whole.ab is
    // expected with a trailing blank.
    for (const auto& r : served.server().Requests()) seen.push_back(r.path + " " + r.range);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"/big/all.bin bytes=100-9000", "/big/all.bin bytes=20000-30000",
                                              "/whole.ab "}));
}

TEST_F(DownloadListsTest, LzmaFilesAreStoredDecompressedAndABrokenOneLeavesNoFile) {
    const std::string content = PatternBytes(50000, 3) + std::string(50000, 'x');
    const std::string packed = Lzma(content);
    ASSERT_FALSE(packed.empty());
    // The truncated file loses its second half. The corrupt one keeps its full length and first 9
    // bytes, so its length alone does not give it away.
    const struct {
        const char* name;
        std::string served;
        bool stored;
    } cases[] = {
        {"good.lz", packed, true},
        {"truncated.lz", packed.substr(0, packed.size() / 2), false},
        {"corrupt.lz", packed.substr(0, 9) + PatternBytes(packed.size() - 9, 9), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        served.Put(c.name, c.served);
        // Size and CRC describe the decompressed content, not the bytes served: 100000 bytes make
        // 98 KiB. The final true marks the file as LZMA.
        DownloadFile f(served.Url(c.name), "", Out(c.name), 98, FileHelper::GetCrc(content), true);
        ListProbe probe(&frame);
        Downloader::DownloadFiles({f}, probe.Finish(), {}, probe.Single());
        ASSERT_TRUE(Finish(probe));
        EXPECT_EQ(probe.Singles().size(), c.stored ? 1u : 0u);
        EXPECT_EQ(fs::exists(f.savePath), c.stored);
        if (c.stored) {
            EXPECT_TRUE(ReadFile(f.savePath) == content);
        }
        const std::string line = "DecompressFile file : " + f.savePath + " fail!";
        const auto errors = Logged(0, line);
        // Logged matches any text containing the line, so equal texts are counted here. A broken
        // file goes through the same three attempts as a missing one, and each logs its failure to
        // decompress.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), line), c.stored ? 0 : 3);  // every attempt
        for (const auto& entry : fs::directory_iterator(served.Out(""))) {
            // No file is written beside its target and left there (they are hidden while written).
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
    }
}

}  // namespace
