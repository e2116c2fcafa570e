// Downloads from nginx on loopback serving the folder, as a user's content server would: 2,000 files
// of 16 KiB and 20 files of 8 MiB, fetched by the download scheduler with maxDownloadCnt 5 (each
// file checked by its CRC-32, one fresh connection per transfer), against the same files fetched
// five at a time by other clients from the same nginx:
//   curl --parallel --parallel-max 5 with keep-alive, and the same with "Connection: close" (like
//   for like: one connection per file, as the scheduler does); xargs -P5 curl (one process and one
//   connection per file); aria2c -j 5.
// The physical limit is one curl stream of the same total bytes to disk. Wall time from start to
// the last file on disk; the scheduler's figure includes the frame after progress 1 that carries
// onFinish. Frames run back to back on a manual clock, as fast as the main thread can turn.
// The scheduler stores its files without a sync of their own, and the current list's save syncs them
// all at once before it writes the list; our figure includes that one sync (syncfs of the folder's
// file system), ended before the clock stops. The anchors sync nothing and leave their files in the
// page cache.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "base/DownloadFile.h"
#include "base/FileHelper.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/sys/DeferredSync.h"
#include "support/TempDir.h"
#include "update/NginxProcess.h"
#include "update/download/Downloader.h"

namespace {

namespace fs = std::filesystem;

struct ServedFile {
    std::string name;
    size_t bytes;
    uint32_t crc;
};

std::vector<ServedFile> MakeFiles(const fs::path& root) {
    std::vector<ServedFile> files;
    std::mt19937 random(7);
    auto make = [&](const std::string& name, size_t bytes) {
        std::string data(bytes, '\0');
        for (char& c : data) c = static_cast<char>(random());
        std::ofstream(root / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        files.push_back({name, bytes, FileHelper::GetCrc(data)});
    };
    for (int i = 0; i < 2000; ++i) make("small" + std::to_string(i) + ".ab", 16 * 1024);
    for (int i = 0; i < 20; ++i) make("big" + std::to_string(i) + ".ab", 8 * 1024 * 1024);
    return files;
}

bool AllArrived(const std::vector<ServedFile>& files, const fs::path& into) {
    for (const ServedFile& f : files) {
        std::error_code ec;
        if (fs::file_size(into / f.name, ec) != f.bytes || ec) return false;
    }
    return true;
}

struct SchedulerTime {
    double seconds;      // start to the last file stored and synced
    double syncSeconds;  // of which the closing sync
};

SchedulerTime TimeScheduler(const std::vector<ServedFile>& files, const std::string& base, const fs::path& into) {
    fs::remove_all(into);
    std::vector<Base::DownloadFile> list;
    for (const ServedFile& f : files)
        list.emplace_back(base + f.name, "", (into / f.name).string(), static_cast<int>((f.bytes + 1023) / 1024), f.crc);
    Base::Downloader::maxDownloadCnt = 5;
    bool finished = false;
    const auto start = std::chrono::steady_clock::now();
    auto list_ = Base::Downloader::DownloadFiles(std::move(list), [&](const Base::Downloader::TempArgs&) { finished = true; });
    while (!finished) engine::FrameLoop::Instance().RunFrame(0.001);
    const auto fetched = std::chrono::steady_clock::now();
    // What the next save of the current list pays before it may name these files.
    if (const sys::Result<> synced = sys::SyncDeferredFiles(); !synced) std::printf("  (%s)\n", synced.message().c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!AllArrived(files, into)) std::printf("  (the scheduler left files missing)\n");
    return {seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - fetched).count()};
}

double TimeCommand(const std::vector<ServedFile>& files, const fs::path& into, const std::string& command) {
    fs::remove_all(into);
    fs::create_directories(into);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !AllArrived(files, into)) return -1;
    return seconds;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The anchors' commands over one set of files; each writes its list next to `work`.
struct Anchor {
    std::string name;
    std::string command;
};

std::vector<Anchor> Anchors(const std::vector<ServedFile>& files, const std::string& base, const fs::path& work,
                            const fs::path& into) {
    const fs::path curlList = work / "curl.cfg";
    const fs::path pairs = work / "pairs.txt";
    const fs::path ariaList = work / "aria2.txt";
    {
        std::ofstream curl(curlList), xargs(pairs), aria(ariaList);
        for (const ServedFile& f : files) {
            curl << "url = \"" << base << f.name << "\"\noutput = \"" << (into / f.name).string() << "\"\n";
            xargs << (into / f.name).string() << ' ' << base << f.name << '\n';
            aria << base << f.name << "\n  out=" << f.name << '\n';
        }
    }
    const std::string curlParallel = "curl -sf --no-progress-meter --parallel --parallel-max 5 -K " + Quoted(curlList);
    return {
        {"curl --parallel 5, keep-alive", curlParallel},
        {"curl --parallel 5, Connection: close", curlParallel + " -H 'Connection: close'"},
        {"xargs -P5 curl", "xargs -P5 -n2 curl -sf -o < " + Quoted(pairs)},
        {"aria2c -j 5", "aria2c -q -j 5 --max-connection-per-server=5 --allow-overwrite=true --auto-file-renaming=false "
                        "--file-allocation=none -d " + Quoted(into) + " -i " + Quoted(ariaList)},
    };
}

// One stream of `bytes` to disk: the same total through one connection and one file.
double TimeOneStream(const fs::path& root, const std::string& base, const fs::path& work, uint64_t bytes) {
    {
        std::ofstream whole(root / "whole.bin", std::ios::binary);
        std::string block(1 << 20, 'z');
        for (uint64_t left = bytes; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            whole.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    const fs::path out = work / "whole.out";
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        fs::remove(out);
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(("curl -sf -o " + Quoted(out) + " " + base + "whole.bin").c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) best = std::min(best, seconds);
    }
    fs::remove(root / "whole.bin");
    fs::remove(out);
    return best < 1e9 ? best : -1;
}

}  // namespace

ZORV_BENCH(download) {
    const std::string title = "download: scheduler vs curl, aria2c on nginx";
    const std::string nginx = testsupport::NginxProcess::Find();
    if (nginx.empty() || std::system("command -v curl >/dev/null 2>&1 && command -v aria2c >/dev/null 2>&1") != 0) {
        bench::Note(title, "skipped: nginx, curl or aria2c is not installed (./zorv setup installs them)");
        return;
    }
    testsupport::TempDir work;
    const fs::path root = work / "served";
    fs::create_directories(root);
    const std::vector<ServedFile> files = MakeFiles(root);
    testsupport::NginxProcess server;
    std::string error;
    if (!server.Start(nginx, root, work / "nginx", error)) {
        bench::Note(title, "skipped: nginx did not start: " + error);
        return;
    }
    engine::Console::SetEcho(false);  // the scheduler's per-file log lines would swamp the figures
    engine::Clock::Instance().SetManual(true);
    // Alternating runs, best of three each, so no side gets the warmer page cache.
    auto compare = [&](const std::string& name, const std::vector<ServedFile>& set, const std::string& aimAnchor) {
        const std::vector<Anchor> anchors = Anchors(set, server.BaseUrl(), work.path(), work / "theirs");
        std::vector<double> best(anchors.size(), 1e9);
        SchedulerTime bestOurs{1e9, 0};
        for (int round = 0; round < 3; ++round) {
            for (size_t a = 0; a < anchors.size(); ++a) {
                const double t = TimeCommand(set, work / "theirs", anchors[a].command);
                if (t > 0) best[a] = std::min(best[a], t);
            }
            const SchedulerTime t = TimeScheduler(set, server.BaseUrl(), work / "ours");
            if (t.seconds < bestOurs.seconds) bestOurs = t;
        }
        const double ours = bestOurs.seconds;
        uint64_t bytes = 0;
        for (const ServedFile& f : set) bytes += f.bytes;
        for (size_t a = 0; a < anchors.size(); ++a) {
            if (best[a] >= 1e9) bench::Note(name + " vs " + anchors[a].name, "the anchor failed; no figure");
            else bench::Report(name + (anchors[a].name == aimAnchor ? " (aim: 0.83+)" : ""), ours, anchors[a].name,
                               best[a], "s", bench::Kind::Cost);
        }
        char share[96];
        std::snprintf(share, sizeof share, "of ours, the closing sync took %.1f ms", bestOurs.syncSeconds * 1e3);
        bench::Note(name, share);
        const double stream = TimeOneStream(root, server.BaseUrl(), work.path(), bytes);
        if (stream > 0) bench::Report(name + ", physical limit", ours, "one curl stream of the same bytes", stream, "s",
                                      bench::Kind::Cost);
    };
    bench::Note(title, "ours includes the one sync of the stored files that the list's save runs; the anchors sync nothing");
    compare("download: 2,000 x 16 KiB + 20 x 8 MiB, 5 at once", files, "curl --parallel 5, Connection: close");
    compare("  the 20 x 8 MiB alone", std::vector<ServedFile>(files.end() - 20, files.end()), "xargs -P5 curl");
    engine::Clock::Instance().SetManual(false);
    engine::Console::SetEcho(true);
}
