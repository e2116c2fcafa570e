#include "app/Demo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClientRun.h"
#include "base/FileHelper.h"
#include "base/TimerManager.h"
#include "base/TraverseInThread.h"
#include "log/Debugger.h"
#include "net/Rc4.h"
#include "platform/engine/StoredSettings.h"

namespace {

std::string MakeTempDataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return (std::filesystem::temp_directory_path() / "zorv-demo").string();
    return pattern;
}

int CountRecords(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    int records = 0;
    while (std::getline(in, line))
        if (!line.empty()) ++records;
    return records;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
    const std::string dataDir = options.dataDir.empty() ? MakeTempDataDir() : options.dataDir;
    std::printf("zorv demo: data folder %s\n", dataDir.c_str());

    int ticks = 0;
    bool traversalDone = false;
    std::atomic<uint64_t> checksumSum{0};
    constexpr int kElements = 10000;
    int runs = 0;
    bool cipherRoundTrip = false;

    ClientRunOptions run;
    run.dataDir = dataDir;
    run.seconds = 3.0;
    run.frameRate = 30;
    run.onStarted = [&] {
        auto& settings = engine::StoredSettings::Instance();
        runs = settings.GetInt("DEMO_RUNS", 0) + 1;
        settings.SetInt("DEMO_RUNS", runs);

        auto& timers = Base::TimerManager::Instance();
        timers.AddRepeatTimer(1.0f, 1.0f, [&] { Debugger::Log("demo: tick " + std::to_string(++ticks)); });

        // The same background check the update flow runs over its lists: CRCs on worker threads,
        // completion back on the main thread.
        std::vector<std::string> names;
        for (int i = 0; i < kElements; ++i) names.push_back("resource-" + std::to_string(i));
        TraverseInThread<std::string>(
            std::move(names), kElements,
            [&](const std::string& name) { checksumSum += FileHelper::GetCrc(std::string_view(name)); },
            [&] {
                traversalDone = true;
                Debugger::Log("demo: traversal finished");
            });

        std::string message = "hello from the demo";
        std::vector<uint8_t> bytes(message.begin(), message.end());
        Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
        Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
        cipherRoundTrip = std::string(bytes.begin(), bytes.end()) == message;
    };

    const ClientRunResult result = RunClient(run);
    const int records = CountRecords(std::filesystem::path(dataDir) / "log.txt");

    std::printf("zorv demo: ran %lld frames in %.2f s at a target of 30 fps (game time %.2f s)\n",
                static_cast<long long>(result.frames), result.seconds, result.gameSeconds);
    std::printf("zorv demo: repeat timer fired %d times\n", ticks);
    std::printf("zorv demo: background traversal of %d elements on worker threads %s (CRC sum %llu)\n", kElements,
                traversalDone ? "finished on the main thread" : "DID NOT finish",
                static_cast<unsigned long long>(checksumSum.load()));
    std::printf("zorv demo: default-key cipher round trip %s\n", cipherRoundTrip ? "ok" : "FAILED");
    std::printf("zorv demo: stored settings: this is run %d in this data folder (%s)\n", runs,
                result.settingsSaved ? "saved" : "NOT saved");
    std::printf("zorv demo: %d records in %s/log.txt\n", records, dataDir.c_str());
    const bool ok = result.settingsSaved && traversalDone && cipherRoundTrip && ticks >= 2;
    std::printf("zorv demo: %s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}
