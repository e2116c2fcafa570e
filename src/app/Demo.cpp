#include "app/Demo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClientRun.h"

namespace {

namespace fs = std::filesystem;

std::string MakeTempDataDir() {
    std::string pattern = (fs::temp_directory_path() / "zorv-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return (fs::temp_directory_path() / "zorv-demo").string();
    return pattern;
}

// The build packs the demo beside the binary: build/bin/zorv -> build/demo/v1/package.zpk.
fs::path DemoPackage() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "demo" / "v1" / "package.zpk";
}

std::vector<std::string> LinesWith(const fs::path& file, const std::string& part) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
    const std::string dataDir = options.dataDir.empty() ? MakeTempDataDir() : options.dataDir;
    const fs::path package = DemoPackage();
    std::printf("zorv demo: booting %s with data folder %s\n", package.string().c_str(), dataDir.c_str());

    ClientRunOptions run;
    run.dataDir = dataDir;
    run.packagePath = package.string();
    run.seconds = 5.0;
    run.profile.dialog = natives::DialogAnswer::Ok;
    const ClientRunResult result = RunClient(run);
    if (!result.booted) {
        std::printf("zorv demo: FAILED to boot: %s\n", result.error.c_str());
        return 1;
    }

    const fs::path log = fs::path(dataDir) / "log.txt";
    std::printf("zorv demo: ran %lld frames in %.2f s (game time %.2f s)\n", static_cast<long long>(result.frames),
                result.seconds, result.gameSeconds);
    std::printf("zorv demo: what the game scripts said:\n");
    for (const std::string& line : LinesWith(log, "[demo]")) std::printf("  %s\n", line.c_str());
    const std::vector<std::string> errors = LinesWith(fs::path(dataDir) / "error.txt", "]");
    std::printf("zorv demo: %zu records in error.txt\n", errors.size());
    for (const std::string& line : errors) std::printf("  %s\n", line.c_str());
    const bool ok = result.settingsSaved && errors.empty();
    std::printf("zorv demo: %s (log in %s)\n", ok ? "done" : "FAILED", log.string().c_str());
    return ok ? 0 : 1;
}
