/*
 * Runs the client end to end against a local server and judges the result. RunDemo packs two
 * versions of the demo content, serves the second with zorv serve and boots the first through
 * RunClient in this process. The game scripts find the server through a gateway file whose address
 * is put into the stored settings before the first frame. Afterwards the log, the error file and
 * the data folder are read into a DemoRunRecord, JudgeDemo turns that into a verdict, and further
 * steps for singing, media, voice and the microphone add their own results. The server has to stay
 * up until the last step that uses one of its addresses.
 */
#include "app/Demo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ClientRun.h"
#include "app/DemoCheck.h"
#include "app/DemoMicrophone.h"
#include "app/DemoVerdict.h"
#include "app/demo/DemoSingRoom.h"
#include "app/ServeProcess.h"
#include "app/StopSignals.h"
#include "app/demo/DemoChatLink.h"
#include "app/demo/DemoMedia.h"
#include "app/demo/DemoMusic.h"
#include "app/demo/DemoScreens.h"
#include "app/demo/DemoVoice.h"
#include "app/pack/Packer.h"
#include "launch/GameLaunch.h"
#include "log/Debugger.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/io/StoredSettings.h"
#include "update/SelfUpdateManager.h"

namespace {

namespace fs = std::filesystem;

// The scripts' GetGatewayUrl answers this stored setting: the gateway file on the demo's own
// content server. Set before the first frame and deleted afterwards, so no stale port outlives
// the run.
constexpr const char* kGatewaySetting = "demo.gateway";
// Limits the client run only. The server is started with 60 seconds more, 180 in all, so that it
// outlasts a run that uses its whole limit and can still answer the steps after it.
constexpr double kRunLimitSeconds = 120;

// mkdtemp writes the unique ending over the X characters in place, so the pattern has to be a
// writable string. If it fails, the plain name without an ending is returned, and that folder is
// not created here. Nothing in these functions deletes the folder, so packages and logs stay after
// the run.
std::string MakeTempFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return (fs::temp_directory_path() / name).string();
    return pattern;
}

// The path is fixed when the program is built, so the demo needs that folder to exist where it
// runs.
fs::path DemoContent() { return fs::path(ZORV_DEMO_CONTENT_DIR); }

// Keeps the file's order, which matters to callers that look for the last match. A file that
// cannot be opened gives an empty list, the same as a file without a match.
std::vector<std::string> LinesWith(const fs::path& file, const std::string& part) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

// An empty patchFrom packs the content without a package to patch from; otherwise it is the path
// of an already packed older version.
bool Pack(const fs::path& content, const fs::path& out, const std::string& patchFrom) {
    PackOptions pack;
    pack.contentDir = content.string();
    pack.outDir = out.string();
    pack.patchFrom = patchFrom;
    if (RunPack(pack) != 0) {
        std::printf("zorv demo: FAILED to pack %s (zorv pack said why above)\n", content.string().c_str());
        return false;
    }
    return true;
}

// The gateway configuration the scripts hand to the update flow: the content server for
// resources and packages, and the game server for the login.
bool WriteGateway(const fs::path& file, const std::string& httpBase, const std::string& tcpAddress) {
    // Split at the last colon, so a host that itself holds colons stays whole: "host:4000" gives
    // the ips entry "host" and the ports entry 4000. The address must have this host:port form.
    const size_t colon = tcpAddress.rfind(':');
    // Pairs that start with a string become an object's members, while the inner braces around the
    // host and the port make arrays of one element. The URLs are joined without a separator, so
    // httpBase has to end in a slash.
    nlohmann::json gateway = {
        {"versionUrl", httpBase + "download.html"},
        {"patchUrl", httpBase + "Patch/"},
        {"patchUrl2", httpBase + "Patch/"},
        {"bugUploadUrl", httpBase + "upload"},
        {"sdk", "zorv"},
        {"platform", "linux"},
        {"source", "demo"},
        {"channelName", "dev"},
        {"isShenHe", false},
        {"updateInGame", true},
        {"resourceUrl", httpBase},
        {"resourceUrl2", httpBase},
        {"ips", {tcpAddress.substr(0, colon)}},
        {"ports", {std::atoi(tcpAddress.c_str() + colon + 1)}},
    };
    // An older file is overwritten. The explicit flush below brings a write error out while it can
    // still be returned; left to the destructor, it would be lost.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << gateway.dump(2) << "\n";
    return static_cast<bool>(out.flush());
}

// The version text the content server offers: the third field of its version file.
std::string ServerVersion(const fs::path& platformFolder) {
    // A version file of "12 345 1.2.0" gives "1.2.0". Text the parser rejects gives an empty
    // string instead of an error.
    std::ifstream in(platformFolder / "newversion.txt", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto version = Base::SelfUpdateManager::ParseVersionFile(text);
    return version ? version->versionStr : std::string();
}

// After a stop signal: says when it stopped the demo, and gives the exit status for it.
std::optional<int> StoppedBySignal(const std::string& when) {
    // Zero means no signal has arrived, and the empty optional tells the caller to go on. RunDemo
    // asks between its steps and returns the status at once.
    const int signal = StopSignals::Received();
    if (signal == 0) return std::nullopt;
    std::printf("zorv demo: stopped by %s %s\n", StopSignals::Name(signal), when.c_str());
    return StopSignals::ExitStatus(signal);
}

// Only reads and prints. The verdict must already hold its reasons, since the errors line below
// depends on verdict.ok().
void PrintSummary(const DemoRunRecord& record, const DemoVerdict& verdict, const ServeProcess& serve,
                  const fs::path& log, const std::string& dataDir, const fs::path& package,
                  const fs::path& serverFolder, double seconds, int64_t frames) {
    std::printf("zorv demo: summary\n");
    int files = 0;
    // The log can hold this line more than once, so the largest number is kept: after 3 and then
    // 0, the summary still says 3. The marker must match the log's text letter for letter,
    // spelling included.
    for (const std::string& line : LinesWith(log, "need download cout : "))
        files = std::max(files, std::atoi(LastAfter({line}, "need download cout : ").c_str()));
    const std::string downloaded = LastAfter(record.said, "[demo] update downloaded ");
    std::printf("  downloaded:     %d resource file(s), %s\n", files,
                downloaded.empty() ? "nothing to download" : downloaded.c_str());
    std::printf("  served:         %s\n", LastAfter(serve.Lines(), "zorv serve: ").c_str());
    std::printf("  time taken:     %.2f s (%lld frames)\n", seconds, static_cast<long long>(frames));
    std::printf("  final version:  %s\n", LastAfter(record.said, "[demo] StartLuaGame: demo ").c_str());
    std::printf("  update:         %s\n", verdict.update.c_str());
    if (verdict.retries > 0)
        std::printf("  retried:        %d failed update step(s) tried again\n", verdict.retries);
    // The reason is chosen in either case but printed only if the verdict says that the client
    // restarted.
    const char* restartReason = record.repairMode ? "yes, after the repair" : "yes, the script archive changed";
    std::printf("  restarted:      %s\n", verdict.restarted ? restartReason : "no");
    const DataFolderReport& data = record.data;
    std::printf("  data folder:    %s: %d of %d listed resources downloaded and matching, %d from the package%s\n",
                dataDir.c_str(), data.downloaded, data.listed, data.packaged,
                data.listMatches ? ", current list is the server's" : "");
    for (const std::string& problem : data.problems) std::printf("    %s\n", problem.c_str());
    std::printf("  package:        %s\n", package.string().c_str());
    std::printf("  content server: %s\n", serverFolder.string().c_str());
    std::printf("  errors:         %zu records in error.txt%s\n", record.errors.size(),
                verdict.ok() && !record.errors.empty() ? ", of faults the run went through (its end state is right)" : "");
    for (const std::string& line : record.errors) std::printf("    %s\n", line.c_str());
}

}  // namespace

// Returns 0 when every step succeeded, 1 when one failed, and the signal's own exit status when a
// stop signal ended the demo between steps.
int RunDemo(const DemoOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path work = MakeTempFolder("zorv-demo");
    // A folder named by the caller may hold the settings and downloads of an earlier run, so the
    // client can start from there instead of from nothing.
    const std::string dataDir = options.dataDir.empty() ? (work / "data").string() : options.dataDir;
    std::error_code ec;
    // The error code is tested and not the return value, which is also false when the folder
    // already exists.
    fs::create_directories(dataDir, ec);
    if (ec) {
        std::printf("zorv demo: FAILED to create the data folder %s: %s\n", dataDir.c_str(), ec.message().c_str());
        return 1;
    }

    // Version 1 becomes the installed package, version 2 the content server's folder.
    const fs::path v1 = work / "v1";
    const fs::path v2 = work / "v2";
    // The order matters: version 2 is packed against the package file that packing version 1 has
    // just written. The || keeps it and skips version 2 if version 1 fails.
    if (!Pack(DemoContent() / "v1", v1, "") || !Pack(DemoContent() / "v2", v2, (v1 / "package.zpk").string()))
        return 1;
    const fs::path package = v1 / "package.zpk";
    const fs::path serverFolder = v2 / "server";
    std::printf("zorv demo: packed demo v1 into %s and demo v2 into %s\n", package.string().c_str(),
                serverFolder.string().c_str());
    if (const auto status = StoppedBySignal("while packing")) return *status;

    ServeProcess serve;
    std::string error;
    // The four names are the services whose addresses are asked for below, so a service used there
    // has to be listed here.
    if (!serve.Start({"--content", serverFolder.string(), "--voice-port", "0", "--seconds",
                      std::to_string(kRunLimitSeconds + 60)},
                     {"tcp", "http", "voice", "udp"}, std::chrono::seconds(10), error)) {
        std::printf("zorv demo: FAILED to start zorv serve: %s\n", error.c_str());
        for (const std::string& line : serve.Lines()) std::printf("  %s\n", line.c_str());
        return 1;
    }
    const std::string httpBase = "http://" + serve.Address("http") + "/";
    std::printf("zorv demo: zorv serve: content on %s, game server on %s\n", httpBase.c_str(),
                serve.Address("tcp").c_str());
    // Written only now because it holds the addresses of the started server, and into the served
    // folder because the client fetches it from there.
    if (!WriteGateway(serverFolder / "gateway.txt", httpBase, serve.Address("tcp"))) {
        std::printf("zorv demo: FAILED to write the gateway file %s: %s\n", (serverFolder / "gateway.txt").string().c_str(),
                    std::strerror(errno));
        return 1;
    }
    if (const auto status = StoppedBySignal("while starting zorv serve")) return *status;

    DemoScreens screens;
    if (!screens.Prepare(dataDir, error)) {
        std::printf("zorv demo: FAILED to read its input: %s\n", error.c_str());
        return 1;
    }
    PrepareDemoMusic(dataDir);
    std::printf("zorv demo: booting %s with data folder %s\n", package.string().c_str(), dataDir.c_str());
    // The terminal shows what the game scripts say (the update screen among them) and every error,
    // as it happens; the whole log stays in the data folder.
    engine::Console::SetEcho(false);
    // The "[demo]" test comes first, so a script's line is printed once and without the error
    // prefix, whatever its type.
    Debugger::SetLogCallback([](const std::string& message, const std::string&, int type) {
        if (message.find("[demo]") != std::string::npos) {
            std::printf("  %s\n", message.c_str());
        } else if (type == static_cast<int>(engine::LogType::Error) || type == static_cast<int>(engine::LogType::Exception)) {
            std::printf("  error: %s\n", message.c_str());
        }
        // Output to a pipe or file is buffered in blocks; without the flush, lines would not
        // appear as they happen.
        std::fflush(stdout);
    });
    ClientRunOptions run;
    run.dataDir = dataDir;
    run.packagePath = package.string();
    run.language = options.language;
    // The frames option keeps its default of -1, because RunLoop would prefer a frame limit to
    // this time limit.
    run.seconds = kRunLimitSeconds;
    // Any answer but Ask also makes the run count as unattended, even at a terminal.
    run.profile.dialog = natives::DialogAnswer::Ok;
    const std::string gatewayUrl = httpBase + "gateway.txt";
    DemoRunRecord record;
    // RunClient calls this after opening the stored settings and before the first frame. The
    // captured locals outlive the call because RunClient returns only when the run is over.
    run.onStarted = [&gatewayUrl, &record, &screens] {
        screens.Start();
        auto& store = engine::StoredSettings::Instance();
        // Read before the run, when it tells how this start behaves; a failed boot can leave it at
        // 1 for the next one.
        record.repairMode = store.GetInt(GameLaunch::kFixGameClient, 0) == 1;
        store.SetString(kGatewaySetting, gatewayUrl);
    };
    const ClientRunResult result = RunClient(run);
    Debugger::SetLogCallback(nullptr);
    engine::Console::SetEcho(true);
    // RunClient has already saved the settings with this key in them, so the deletion needs a save
    // of its own to reach the disk. Both saves have to succeed for record.settingsSaved.
    engine::StoredSettings::Instance().DeleteKey(kGatewaySetting);
    const bool settingsSaved = engine::StoredSettings::Instance().Save();
    DemoSingRoomResult sing;
    if (StopSignals::Received() == 0) {
        std::printf("zorv demo: relay singing through the room server: a relay sing room sings the bundled take, a second member hears it\n");
        sing = RunDemoSingRoom(serve.Address("udp"), (DemoContent() / "sing").string());
    }
    // Not after a stop signal: the run's end is then reported at once.
    const DemoMediaResult media =
        result.booted && result.stopSignal == 0 ? RunDemoMedia(httpBase + "upload", work.string()) : DemoMediaResult{};
    DemoVoiceResult voiceStep;
    if (result.booted && result.stopSignal == 0) {
        std::printf("zorv demo: a voice room with a bot and a voice message from the spoken clip\n");
        voiceStep = RunDemoVoice(serve.Address("voice"), (DemoContent() / "voice" / "hello.wav").string(),
                                 (work / "voice").string());
    }
    // The singing, media and voice steps above were the last to need the server. Its lines are
    // still read after this, for the output below and for the summary's served entry.
    serve.Stop();
    if (!result.booted) {
        std::printf("zorv demo: FAILED to boot: %s\n", result.error.c_str());
        return 1;
    }
    const fs::path log = fs::path(dataDir) / "log.txt";
    if (const auto status = StoppedBySignal("during the client run (log in " + log.string() + ")")) return *status;

    std::printf("zorv demo: what zorv serve said:\n");
    for (const std::string& line : serve.Lines()) std::printf("  %s\n", line.c_str());

    record.said = LinesWith(log, "[demo]");
    // Each line with a "]" counts as one record; lines without one are left out of the count and
    // the summary.
    record.errors = LinesWith(fs::path(dataDir) / "error.txt", "]");
    record.serverVersion = ServerVersion(serverFolder / "Android");
    record.data = CheckDataFolder((serverFolder / "Android").string(), dataDir + "/files/");
    record.runFailure = result.failure;
    record.settingsSaved = result.settingsSaved && settingsSaved;
    // The problems found by the other checks are appended to the same list, and this has to be
    // finished before PrintSummary.
    DemoVerdict verdict = JudgeDemo(record);
    for (const std::string& problem : screens.Problems(record.said)) verdict.reasons.push_back(problem);
    for (const std::string& problem : DemoSingRoomProblems(sing)) verdict.reasons.push_back(problem);
    for (const std::string& problem : DemoChatLinkProblems(record.said)) verdict.reasons.push_back(problem);
    const DemoMusicReport music = ReadDemoMusic(record.said, dataDir);
    for (const std::string& problem : DemoMusicProblems(music)) verdict.reasons.push_back(problem);
    std::printf("zorv demo: recording a take from the microphone file and mixing it over a song\n");
    // Needs no server, so it can run after the stop. Its time is still part of the total taken
    // below.
    const DemoMicrophoneResult microphone = RunDemoMicrophone(DemoTakeDir(), (work / "microphone").string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PrintSummary(record, verdict, serve, log, dataDir, package, serverFolder, seconds, result.frames);
    screens.PrintSummary();
    PrintDemoChatLink(record.said);
    PrintDemoMusic(music);
    PrintDemoMicrophone(microphone);
    PrintDemoSingRoom(sing);
    PrintDemoMedia(media);
    PrintDemoVoice(voiceStep);

    for (const std::string& reason : verdict.reasons) std::printf("zorv demo: FAILED: %s\n", reason.c_str());
    if (!microphone.ok) std::printf("zorv demo: FAILED: the microphone step: %s\n", microphone.error.c_str());
    // The microphone, media and voice results are not among the verdict's reasons, so each has to
    // be asked here for the exit status to reflect it.
    const bool done = verdict.ok() && microphone.ok && media.ok() && voiceStep.ok();
    std::printf("zorv demo: %s (log in %s)\n", done ? "done" : "not done", log.string().c_str());
    return done ? 0 : 1;
}
