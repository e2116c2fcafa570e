// Boot: the real `zorv run --package <demo> --frames 3` from the moment it is started until the
// scripts' "StartLuaGame" record in its log, several runs, the best kept; and, in-process, what
// decoding the demo's two packed archives (RC4, the LZMA container, the zip directory) costs, the
// work the script host does on the way. The share is the second over the first.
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

// build/bin/zorv_bench -> build/
fs::path BuildDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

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

}  // namespace

ZORV_BENCH(boot_demo) {
    const fs::path build = BuildDir();
    const fs::path package = build / "demo" / "v1" / "package.zpk";
    if (!fs::exists(package)) return bench::Note("boot", "no demo package at " + package.string());
    std::string pattern = (fs::temp_directory_path() / "zorv-boot-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return bench::Note("boot", "no temporary folder");
    const fs::path dir = pattern;

    double bestBoot = 1e300, bestProcess = 1e300;
    int booted = 0;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path data = dir / ("run" + std::to_string(i));
        const std::string command = Quoted(build / "bin" / "zorv") + " run --package " + Quoted(package) +
                                    " --data " + Quoted(data) + " --frames 3 --network none --dialog ok >" +
                                    Quoted(dir / "out.txt") + " 2>&1";
        const double startOfDay = LocalSecondsOfDay();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto at = RecordTime(data / "log.txt", "[demo] StartLuaGame");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !at) continue;
        double boot = *at - startOfDay;
        if (boot < -kDay / 2) boot += kDay;  // midnight between the two
        ++booted;
        bestBoot = std::min(bestBoot, boot);
        bestProcess = std::min(bestProcess, process);
    }
    fs::remove_all(dir);
    if (booted == 0) return bench::Note("boot", "no run of the demo reached StartLuaGame");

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
                std::to_string(bestBoot * 1e3) + " ms (best of " + std::to_string(booted) + " runs; whole process " +
                    std::to_string(bestProcess * 1e3) + " ms with 3 frames at the default frame rate)");
    bench::Note("  of which decoding Lua.bin and Data.bin",
                std::to_string(decode * 1e3) + " ms for " + std::to_string(packedBytes) + " packed bytes = " +
                    std::to_string(100.0 * decode / bestBoot) + " %");
}
