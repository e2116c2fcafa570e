#include "app/Demo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClientRun.h"
#include "app/serve/GameServer.h"
#include "platform/engine/StoredSettings.h"

namespace {

namespace fs = std::filesystem;

// The scripts find the game server under this stored setting ("HOST:PORT") when the host object's
// server list is empty, as it is without the update flow. The demo sets it for its own server
// before the first frame and deletes it afterwards, so no stale port outlives the run.
constexpr const char* kServerSetting = "demo.gameServer";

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

    // The demo's own game server, on loopback, for as long as the client runs.
    serve::GameServerOptions serverOptions;
    serverOptions.log = [](const std::string& line) { std::printf("zorv demo: %s\n", line.c_str()); };
    serve::GameServer server(serverOptions);
    if (!server.Start()) {
        std::printf("zorv demo: FAILED to start the game server on 127.0.0.1\n");
        return 1;
    }
    const std::string serverAddress = "127.0.0.1:" + std::to_string(server.port());
    std::printf("zorv demo: game server on %s\n", serverAddress.c_str());
    std::printf("zorv demo: booting %s with data folder %s\n", package.string().c_str(), dataDir.c_str());

    ClientRunOptions run;
    run.dataDir = dataDir;
    run.packagePath = package.string();
    run.seconds = 5.0;
    run.profile.dialog = natives::DialogAnswer::Ok;
    run.onStarted = [&serverAddress] { engine::StoredSettings::Instance().SetString(kServerSetting, serverAddress); };
    const ClientRunResult result = RunClient(run);
    engine::StoredSettings::Instance().DeleteKey(kServerSetting);
    const bool settingsSaved = engine::StoredSettings::Instance().Save();
    const serve::GameServerStats stats = server.stats();
    server.Stop();
    if (!result.booted) {
        std::printf("zorv demo: FAILED to boot: %s\n", result.error.c_str());
        return 1;
    }

    const fs::path log = fs::path(dataDir) / "log.txt";
    std::printf("zorv demo: ran %lld frames in %.2f s (game time %.2f s)\n", static_cast<long long>(result.frames),
                result.seconds, result.gameSeconds);
    std::printf("zorv demo: what the game scripts said:\n");
    const std::vector<std::string> said = LinesWith(log, "[demo]");
    for (const std::string& line : said) std::printf("  %s\n", line.c_str());
    const auto saidPart = [&said](const std::string& part) {
        for (const std::string& line : said)
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    std::printf("zorv demo: the game server took %llu connection(s) and %llu message(s)\n",
                static_cast<unsigned long long>(stats.connections), static_cast<unsigned long long>(stats.messages));
    const bool answered = saidPart("[demo] login answered") && saidPart("[demo] exchange done");
    if (!answered) std::printf("zorv demo: the game server's answers did not reach the scripts\n");
    const std::vector<std::string> errors = LinesWith(fs::path(dataDir) / "error.txt", "]");
    std::printf("zorv demo: %zu records in error.txt\n", errors.size());
    for (const std::string& line : errors) std::printf("  %s\n", line.c_str());
    const bool ok = result.settingsSaved && settingsSaved && answered && errors.empty();
    std::printf("zorv demo: %s (log in %s)\n", ok ? "done" : "FAILED", log.string().c_str());
    return ok ? 0 : 1;
}
