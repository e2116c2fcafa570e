// Downloads from the loopback content server: 2,000 files of 16 KiB and 20 files of 8 MiB, fetched
// by the download scheduler with maxDownloadCnt 5 (each file checked by its CRC-32) against
// `aria2c -j 5 -i <list>` fetching the same files from the same server. Wall time from start to
// the last file on disk; the scheduler's figure includes the frame after progress 1 that carries
// onFinish. Frames run back to back on a manual clock, as fast as the main thread can turn.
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
#include "app/serve/ContentServer.h"
#include "base/DownloadFile.h"
#include "base/FileHelper.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "support/TempDir.h"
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

double TimeScheduler(const std::vector<ServedFile>& files, const std::string& base, const fs::path& into) {
    fs::remove_all(into);
    std::vector<Base::DownloadFile> list;
    for (const ServedFile& f : files)
        list.emplace_back(base + f.name, "", (into / f.name).string(), static_cast<int>((f.bytes + 1023) / 1024), f.crc);
    Base::Downloader::maxDownloadCnt = 5;
    bool finished = false;
    const auto start = std::chrono::steady_clock::now();
    auto list_ = Base::Downloader::DownloadFiles(std::move(list), [&](const Base::Downloader::TempArgs&) { finished = true; });
    while (!finished) engine::FrameLoop::Instance().RunFrame(0.001);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!AllArrived(files, into)) std::printf("  (the scheduler left files missing)\n");
    return seconds;
}

double TimeAria2(const std::vector<ServedFile>& files, const std::string& base, const fs::path& into,
                 const fs::path& listFile) {
    fs::remove_all(into);
    fs::create_directories(into);
    {
        std::ofstream list(listFile);
        for (const ServedFile& f : files) list << base << f.name << "\n  out=" << f.name << "\n";
    }
    const std::string command = "aria2c -q -j 5 --max-connection-per-server=5 --allow-overwrite=true --auto-file-renaming=false "
                                "--file-allocation=none -d '" + into.string() + "' -i '" + listFile.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !AllArrived(files, into)) return -1;
    return seconds;
}

}  // namespace

ZORV_BENCH(download) {
    if (std::system("command -v aria2c >/dev/null 2>&1") != 0) {
        bench::Note("download: scheduler vs aria2c", "skipped: aria2c is not installed (./zorv setup installs it)");
        return;
    }
    testsupport::TempDir work;
    const fs::path root = work / "served";
    fs::create_directories(root);
    const std::vector<ServedFile> files = MakeFiles(root);
    ContentServer server(root.string());
    std::string error;
    if (!server.Start(&error)) {
        bench::Note("download: scheduler vs aria2c", "skipped: the content server did not start: " + error);
        return;
    }
    engine::Console::SetEcho(false);  // the scheduler's per-file log lines would swamp the figures
    engine::Clock::Instance().SetManual(true);
    // Alternating runs, best of three each, so neither side gets the warmer page cache.
    auto compare = [&](const std::string& name, const std::vector<ServedFile>& set) {
        double ours = 1e9;
        double anchor = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double a = TimeAria2(set, server.BaseUrl(), work / "aria2", work / "list.txt");
            if (a < 0) {
                bench::Note(name, "aria2c failed; no figure");
                return;
            }
            anchor = std::min(anchor, a);
            ours = std::min(ours, TimeScheduler(set, server.BaseUrl(), work / "ours"));
        }
        bench::Report(name, ours, "aria2c -j 5", anchor, "s", bench::Kind::Cost);
    };
    compare("download: 2,000 x 16 KiB + 20 x 8 MiB, 5 at once", files);
    // The large files alone: transfer rate without aria2c's per-file turnaround.
    compare("  the 20 x 8 MiB alone", std::vector<ServedFile>(files.end() - 20, files.end()));
    engine::Clock::Instance().SetManual(false);
    engine::Console::SetEcho(true);
}
