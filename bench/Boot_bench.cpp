// Boot: the real `zorv run --package <demo> --frames 3` from the moment it is started until the
// scripts' "StartLuaGame" record in its log, several runs, the best kept; and, in-process, what
// decoding the demo's two packed archives (RC4, the LZMA container, the zip directory) costs, the
// work the script host does on the way. The share is the second over the first.
//
// At scale: the demo's content with 100,000 more assets (small text assets, each a bundle of its
// own, as a real game's resource list holds them), generated here and never committed. `zorv pack`
// of it (wall time and peak memory of the process), then the boot of its package, each against
// the same step at the demo's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Bench.h"
#include "lua/LuaManager.h"
#include "lua/PackedArchive.h"
#include "resources/ResourceManager.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 5;
constexpr double kDay = 24.0 * 3600.0;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Local seconds since midnight, as the log's records stamp their lines (milliseconds).
double LocalSecondsOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const double fraction =
        std::chrono::duration<double>(now.time_since_epoch()).count() - static_cast<double>(t);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

// The time of day of the first record holding `text` ("HH:mm:ss.fff-..." lines).
std::optional<double> RecordTime(const fs::path& log, const std::string& text) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos || line.size() < 12) continue;
        int h = 0, m = 0, s = 0, ms = 0;
        if (std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4) return std::nullopt;
        return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The best time from start to "StartLuaGame" over `runs` boots of `package`, each on a fresh data
// folder below `dir`; nothing when no run got there.
std::optional<double> BestBoot(const fs::path& build, const fs::path& package, const fs::path& dir, int runs,
                               double* bestProcess = nullptr) {
    double bestBoot = 1e300;
    int booted = 0;
    for (int i = 0; i < runs; ++i) {
        const fs::path data = dir / ("run" + std::to_string(i));
        const std::string command = Quoted(build / "bin" / "zorv") + " run --package " + Quoted(package) +
                                    " --data " + Quoted(data) + " --frames 3 --network none --dialog ok >" +
                                    Quoted(dir / "out.txt") + " 2>&1";
        const double startOfDay = LocalSecondsOfDay();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto at = RecordTime(data / "log.txt", "[demo] StartLuaGame");
        fs::remove_all(data);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !at) continue;
        double boot = *at - startOfDay;
        if (boot < -kDay / 2) boot += kDay;  // midnight between the two
        ++booted;
        bestBoot = std::min(bestBoot, boot);
        if (bestProcess) *bestProcess = std::min(*bestProcess, process);
    }
    if (booted == 0) return std::nullopt;
    return bestBoot;
}

struct PackRun {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// `zorv pack content --out out` as a child process: its wall time and its peak resident memory.
PackRun Pack(const fs::path& build, const fs::path& content, const fs::path& out, const fs::path& log) {
    const std::string command = "exec " + Quoted(build / "bin" / "zorv") + " pack " + Quoted(content) + " --out " +
                                Quoted(out) + " >" + Quoted(log) + " 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return {};
    PackRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The demo's content with `extra` generated text assets added, each declared as a bundle.
void MakeScaledContent(const fs::path& source, const fs::path& into, int extra) {
    fs::copy(source, into, fs::copy_options::recursive);
    nlohmann::json content;
    {
        std::ifstream in(into / "content.json");
        in >> content;
    }
    std::string text(200, ' ');
    for (int i = 0; i < extra; ++i) {
        const std::string name = "Generated/" + std::to_string(i % 100) + "/Item_" + std::to_string(i) + ".txt";
        const fs::path file = into / "Assets" / "GameResources" / name;
        if (i < 100) fs::create_directories(file.parent_path());
        for (size_t b = 0; b < text.size(); ++b) text[b] = static_cast<char>('a' + (b * 7 + static_cast<size_t>(i)) % 26);
        std::ofstream(file, std::ios::binary) << text;
        content["bundles"].push_back({{"name", name}, {"type", {"Install"}}});
    }
    std::ofstream(into / "content.json") << content.dump(1);
}

}  // namespace

ZORV_BENCH(scale_100k) {
    constexpr int kAssets = 100'000;
    const fs::path build = bench::BuildDir();
    const fs::path demoContent = fs::path(ZORV_DEMO_CONTENT_DIR) / "v1";
    std::string pattern = (fs::temp_directory_path() / "zorv-scale-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return bench::Note("scale", "no temporary folder");
    const fs::path dir = pattern;
    MakeScaledContent(demoContent, dir / "content", kAssets);

    const PackRun small = Pack(build, demoContent, dir / "out-demo", dir / "pack-demo.txt");
    const PackRun large = Pack(build, dir / "content", dir / "out", dir / "pack.txt");
    if (!small.ok || !large.ok) {
        std::ifstream in(dir / (large.ok ? "pack-demo.txt" : "pack.txt"));
        std::string line, last;
        while (std::getline(in, line)) last = line;
        fs::remove_all(dir);
        return bench::Note("scale: pack", "zorv pack failed: " + last);
    }
    bench::Report("scale: zorv pack, 100,000 more assets (aim 5 s)", large.seconds, "zorv pack, demo size",
                  small.seconds, "s", bench::Kind::Cost);
    bench::Report("scale: zorv pack peak memory (aim 200 MB)", large.peakMiB, "zorv pack, demo size", small.peakMiB,
                  "MiB", bench::Kind::Cost);

    const auto demoBoot = BestBoot(build, dir / "out-demo" / "package.zpk", dir, 3);
    const auto scaledBoot = BestBoot(build, dir / "out" / "package.zpk", dir, 3);
    if (demoBoot && scaledBoot) {
        bench::Report("scale: boot to \"StartLuaGame\", 100,000 more assets (aim 0.5+)", *scaledBoot * 1e3,
                      "boot at the demo's size", *demoBoot * 1e3, "ms", bench::Kind::Cost);
    } else {
        bench::Note("scale: boot", "a boot did not reach StartLuaGame");
    }
    bench::Note("scale: update check", "see update_check: 100,000 current files checked in repair mode");
    fs::remove_all(dir);
}

ZORV_BENCH(boot_demo) {
    const fs::path build = bench::BuildDir();
    const fs::path package = build / "demo" / "v1" / "package.zpk";
    if (!fs::exists(package)) return bench::Note("boot", "no demo package at " + package.string());
    std::string pattern = (fs::temp_directory_path() / "zorv-boot-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return bench::Note("boot", "no temporary folder");
    const fs::path dir = pattern;

    double bestProcess = 1e300;
    const std::optional<double> best = BestBoot(build, package, dir, kRuns, &bestProcess);
    fs::remove_all(dir);
    if (!best) return bench::Note("boot", "no run of the demo reached StartLuaGame");
    const double bestBoot = *best;

    // The two archives as the build's content server holds them (named by their resource keys).
    double decode = 0;
    size_t packedBytes = 0;
    std::vector<std::vector<uint8_t>> archives;
    for (const std::string_view name : {LuaManager::kScriptArchive, LuaManager::kDataArchive}) {
        const std::string key = Base::ResourceManager::ResourceKeyOf(std::string(name));
        auto bytes = ReadAll(build / "demo" / "v1" / "server" / "Android" / (key + ".bin"));
        if (!bytes) return bench::Note("boot", "no packed archive for " + std::string(name));
        packedBytes += bytes->size();
        archives.push_back(std::move(*bytes));
    }
    bool decoded = true;
    decode = bench::TimePerCall([&] {
        for (const auto& packed : archives) {
            std::string error;
            decoded = Zorv::Lua::PackedArchive::Open(packed, &error) != nullptr && decoded;
        }
    });
    if (!decoded) return bench::Note("boot", "the demo's archives did not decode");

    bench::Note("boot: start to \"StartLuaGame\", demo package",
                std::to_string(bestBoot * 1e3) + " ms (best of up to " + std::to_string(kRuns) + " runs; whole process " +
                    std::to_string(bestProcess * 1e3) + " ms with 3 frames at the default frame rate)");
    bench::Note("  of which decoding Lua.bin and Data.bin",
                std::to_string(decode * 1e3) + " ms for " + std::to_string(packedBytes) + " packed bytes = " +
                    std::to_string(100.0 * decode / bestBoot) + " %");
}
