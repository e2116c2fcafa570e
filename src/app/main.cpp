// zorv: the host's command line.
//   zorv run --data DIR [--frames N | --seconds S] [--fps F]
//            [--package FILE [--dialog ok|cancel|ask] [--network none|wifi|mobile] [--photos DIR]
//             [--external-storage DIR] [--scene NAME] [--language CODE]]
//            [--mic FILE.wav|none [--mic-delay MS] [--mic-end silence|loop]]
//            [--location LAT,LON|TRACK_FILE|gpsd[:HOST[:PORT]]] [--voice-server HOST:PORT]
//            [--input FILE] [--screenshot OUT.png --at SECONDS]...
//            (a package installed while it runs is started at once: the same command runs again)
//   zorv demo [--data DIR] [--language CODE]
//   zorv pack CONTENT --out DIR [--patch-from OLD_PACKAGE]
//   zorv map new --rows R --cols C --unit U --origin X,Z [--blocked CELLS.txt | --random PERCENT --seed S] --out FILE
//   zorv map path FILE --from R,C --to R,C [--corner-pass]
//   zorv map show FILE --png OUT.png [--path R,C:R,C]
//   zorv mesh wall --cells W,H --unit U [--holes X,Y,W,H[:X,Y,W,H...]] --out DIR
//   zorv judge --notes NOTES.json --voice TAKE.wav [--plot OUT.svg]
//   zorv serve [--tcp-port N] [--udp-port N] [--behaviour B] [--seconds S] [--content DIR [--http-port N]
//              [--upload-dir DIR] [--upload-limit BYTES]]
//              [--voice-port N [--voice-messages DIR]]
//              [--drop PERCENT] [--duplicate PERCENT] [--delay MS] [--jitter MS [--reorder]] [--seed N]
//
// Exit status of every command: 0 success, 1 failure (with a line saying why), 2 a usage error,
// 128 + the signal (130 SIGINT, 143 SIGTERM) after an orderly stop on a signal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ClientRestart.h"
#include "app/ClientRun.h"
#include "app/LanguageOption.h"
#include "app/Demo.h"
#include "app/JudgeCommand.h"
#include "app/MicOptions.h"
#include "app/MapCommand.h"
#include "app/MeshCommand.h"
#include "app/RunScreenTools.h"
#include "app/StopSignals.h"
#include "app/pack/Packer.h"
#include "app/serve/Serve.h"
#include "launch/VoiceWiring.h"
#include "platform/sys/LocalTimeZone.h"

namespace {

constexpr int kFailure = 1;
// Returned for errors CLI11 finds while parsing and also for those main finds itself afterwards,
// such as a malformed --voice-server.
constexpr int kUsageError = 2;

// Settings that were not saved show up here as part of the summary; RunCommand turns them into a
// failure status afterwards, unless a stop signal or a restart decides the status first.
void PrintRun(const ClientRunResult& r, const std::string& dataDir) {
    std::printf("zorv run: %lld frames in %.2f s (game time %.2f s), data folder %s, settings %s\n",
                static_cast<long long>(r.frames), r.seconds, r.gameSeconds, dataDir.c_str(),
                r.settingsSaved ? "saved" : "NOT saved");
}

// Turns the result of a client run into its output and exit status. The order of the tests is the
// order of precedence: a failed boot, a stop signal, a failure during the run, a requested
// restart, then unsaved settings. Moving one of them changes the status that scripts see when two
// happen together.
int RunCommand(const ClientRunOptions& run, char** argv) {
    const ClientRunResult result = RunClient(run);
    // Without a boot there is no run to sum up, so the reason comes from error rather than
    // failure, and the status is 1 whatever else the result holds.
    if (!result.booted) {
        std::fprintf(stderr, "zorv run: %s\n", result.error.c_str());
        return kFailure;
    }
    // This prints the failure but does not return yet, because a stop signal still decides the
    // status. A run that failed and was stopped by SIGINT prints the FAILED line and ends with
    // 130.
    if (!result.failure.empty()) {
        std::fprintf(stderr, "zorv run: FAILED: %s (after %lld frames; the log is in %s/log.txt)\n",
                     result.failure.c_str(), static_cast<long long>(result.frames), run.dataDir.c_str());
    } else {
        PrintRun(result, run.dataDir);
    }
    // Comes before the restart, so a SIGTERM ends the program with 143 even when a new package is
    // waiting to be started.
    if (result.stopSignal != 0) {
        std::printf("zorv run: stopped by %s\n", StopSignals::Name(result.stopSignal));
        return StopSignals::ExitStatus(result.stopSignal);
    }
    if (!result.failure.empty()) return kFailure;
    if (result.restartRequested) {
        std::printf("zorv run: a new package was installed; starting it\n");
        // Coming back from Exec at all means that the restart did not happen. The returned text is
        // the reason, and the status is a failure.
        std::fprintf(stderr, "zorv run: %s\n", ClientRestart::Exec(argv, result.seconds).c_str());
        return kFailure;
    }
    // The summary has already said NOT saved; this gives the same fact on stderr and in the
    // status, for callers that do not read the output.
    if (!result.settingsSaved) {
        std::fprintf(stderr, "zorv run: FAILED: the stored settings could not be saved in %s\n", run.dataDir.c_str());
        return kFailure;
    }
    return 0;
}

}  // namespace

// Declares the commands and their options, parses, then hands over to one command's function,
// whose return value becomes the exit status. The options write straight into the structs declared
// beside them. CLI11 keeps references to these until the parse, so they have to stay in this scope
// and cannot move into blocks of their own.
int main(int argc, char** argv) {
    sys::ReadLocalTimeZoneOnce();
    CLI::App app{"zorv: the Zorv game client host"};
    // Calling zorv with no command is therefore a parse error and ends with 2.
    app.require_subcommand(1);

    ClientRunOptions run;
    auto* runCmd = app.add_subcommand("run", "run the client's frame loop");
    runCmd->add_option("--data", run.dataDir, "persistent data folder")->required();
    auto* frames = runCmd->add_option("--frames", run.frames, "frames to run")->check(CLI::NonNegativeNumber);
    auto* seconds = runCmd->add_option("--seconds", run.seconds, "seconds to run")->check(CLI::NonNegativeNumber);
    // Giving both limits is a parse error, so no rule is needed for which of them would win.
    frames->excludes(seconds);
    runCmd->add_option("--fps", run.frameRate, "target frame rate (default 30)");
    // The pointer is kept because the options from --dialog to --language name it in needs():
    // using one of them without --package is a parse error instead of being silently ignored.
    auto* package = runCmd->add_option("--package", run.packagePath, "boot this package through its \"Launch\" scene")
                        ->check(CLI::ExistingFile);
    // These two are taken as text and turned into profile values after the parse. An empty string
    // means that the option was not given and the profile's default stays.
    std::string dialog;
    std::string network;
    // ignore_case also lets OK or Cancel through, not just the lower-case words.
    runCmd->add_option("--dialog", dialog, "system dialogs answered ok, cancel, or asked on the terminal")
        ->check(CLI::IsMember({"ok", "cancel", "ask"}, CLI::ignore_case))
        ->needs(package);
    runCmd->add_option("--network", network, "network type reported (default: detected)")
        ->check(CLI::IsMember({"none", "wifi", "mobile"}, CLI::ignore_case))
        ->needs(package);
    runCmd->add_option("--photos", run.profile.photosFolder, "folder the photo picker takes pictures from")
        ->check(CLI::ExistingDirectory)
        ->needs(package);
    runCmd->add_option("--external-storage", run.externalStorage, "external storage folder (expansion file)")
        ->needs(package);
    runCmd->add_option("--scene", run.scene, "open this editor scene of the package instead of booting the game")
        ->needs(package);
    // CLI11 treats an empty string from the checking function as acceptance and other text as the
    // error to show. CODE is the name that stands for the value in the help.
    runCmd->add_option("--language", run.language, "the language the game starts in (de: the content's German tables)")
        ->check(CLI::Validator(&CheckLanguageCode, "CODE"))
        ->needs(package);

    ScreenToolOptions screen;
    // Two separate lists, because CLI11 fills each option on its own. The first --screenshot
    // belongs to the first --at and so on, and their lengths are compared after the parse.
    std::vector<std::string> screenshotPaths;
    std::vector<double> screenshotTimes;
    runCmd->add_option("--input", screen.inputFile, "replay taps, long presses and drags from this JSON-lines file")
        ->check(CLI::ExistingFile);
    runCmd->add_option("--screenshot", screenshotPaths, "save a picture of the screen to this PNG file (repeatable)");
    runCmd->add_option("--at", screenshotTimes, "game seconds at which the matching --screenshot is taken")
        ->check(CLI::NonNegativeNumber);

    // Range and word checks happen during the parse; what the options mean together is settled by
    // ApplyMicOptions before the run starts.
    MicOptions mic;
    runCmd->add_option("--mic", mic.mic, "microphone: a WAV file played in at real-time pace, or none");
    runCmd->add_option("--mic-delay", mic.delayMs, "milliseconds before the microphone file's first frame arrives")
        ->check(CLI::Range(0, 60000));
    runCmd->add_option("--mic-end", mic.end, "after the microphone file: silence or loop")
        ->check(CLI::IsMember({"silence", "loop"}));
    // Kept as text because it has three forms, which LocationSource::Parse tells apart after the
    // parse. Empty leaves the profile's location untouched.
    std::string location;
    runCmd->add_option("--location", location,
                       "the location service's positions: LAT,LON, a track file (SECONDS LAT LON per line), "
                       "or gpsd[:HOST[:PORT]]; absent: location is off");
    std::string voiceServer;
    runCmd->add_option("--voice-server", voiceServer, "the voice service's HOST:PORT (default: the build's)");

    DemoOptions demo;
    auto* demoCmd = app.add_subcommand("demo", "run the demo");
    demoCmd->add_option("--data", demo.dataDir, "persistent data folder (default: a new temporary one)");
    demoCmd->add_option("--language", demo.language, "the language the game starts in (default: its own)")
        ->check(CLI::Validator(&CheckLanguageCode, "CODE"));

    PackOptions pack;
    auto* packCmd = app.add_subcommand("pack", "pack a content folder into a package and a content-server folder");
    // A name without dashes makes this a positional argument, so the folder is given directly
    // after the command.
    packCmd->add_option("CONTENT", pack.contentDir, "content folder")->required();
    packCmd->add_option("--out", pack.outDir, "output folder")->required();
    packCmd->add_option("--patch-from", pack.patchFrom,
                        "an earlier package: also write DIR/server/Patch/ with the patch from it")
        ->check(CLI::ExistingFile);

    ServeOptions serveOpts;
    auto* serveCmd = app.add_subcommand("serve", "run the development game (TCP), room (UDP) and content (HTTP) servers on loopback");
    // The list admits the two loopback addresses and nothing else, so the option cannot be used to
    // put the development servers on an outside interface.
    serveCmd->add_option("--host", serveOpts.host, "loopback address to listen on (127.0.0.1 or ::1)")
        ->check(CLI::IsMember({"127.0.0.1", "::1"}));
    serveCmd->add_option("--tcp-port", serveOpts.tcpPort, "game server port (0: any)")->check(CLI::Range(0, 65535));
    serveCmd->add_option("--udp-port", serveOpts.udpPort, "room server port (0: any)")->check(CLI::Range(0, 65535));
    serveCmd->add_option("--behaviour", serveOpts.behaviour, "echo|change-key|send-n|split|close|stall|reset");
    serveCmd->add_option("--count", serveOpts.count, "messages per answer for send-n")->check(CLI::Range(0, 100000));
    serveCmd->add_option("--key", serveOpts.key, "new key for change-key, hexadecimal");
    // The upper limit of 86400 seconds is one day.
    serveCmd->add_option("--seconds", serveOpts.seconds, "stop after this many seconds (default 600)")
        ->check(CLI::Range(0.0, 86400.0));
    // Kept so that the HTTP options below can require it: a port, an upload folder or an upload
    // limit without --content is a parse error.
    auto* content = serveCmd->add_option("--content", serveOpts.contentDir, "serve this content-server folder over HTTP")
                        ->check(CLI::ExistingDirectory);
    serveCmd->add_option("--http-port", serveOpts.httpPort, "content server port (0: any)")
        ->check(CLI::Range(0, 65535))
        ->needs(content);
    serveCmd->add_option("--upload-dir", serveOpts.uploadDir, "store uploads (POST /upload) in DIR (default: uploads beside the content)")
        ->needs(content);
    // The upper limit is 2 to the 40th, or 1 TiB. The int64_t on the left of the shift is needed,
    // because shifting a 32-bit int by 40 is undefined. The lower limit of 1 rejects a limit of 0.
    serveCmd->add_option("--upload-limit", serveOpts.uploadLimit, "largest uploaded file in bytes (default 64 MiB)")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40))
        ->needs(content);
    // Kept for --voice-messages, which has no meaning unless the voice server runs.
    auto* voicePort = serveCmd->add_option("--voice-port", serveOpts.voicePort, "also run the voice server on this port (0: any)")
        ->check(CLI::Range(0, 65535));
    serveCmd->add_option("--voice-messages", serveOpts.voiceMessages, "keep the voice server's messages in DIR (default: a temporary folder)")
        ->needs(voicePort);

    serveCmd->add_option("--drop", serveOpts.roomShaping.dropPercent, "room server: lose this percentage of what it sends")
        ->check(CLI::Range(0.0, 100.0));
    serveCmd->add_option("--duplicate", serveOpts.roomShaping.duplicatePercent, "room server: send this percentage twice")
        ->check(CLI::Range(0.0, 100.0));
    serveCmd->add_option("--delay", serveOpts.roomShaping.delayMs, "room server: hold every datagram this many ms")
        ->check(CLI::Range(0, 60000));
    // The jitter comes on top of the fixed delay: --delay 50 --jitter 20 holds a datagram for
    // between 50 and 70 ms.
    serveCmd->add_option("--jitter", serveOpts.roomShaping.jitterMs, "room server: and up to this many ms more, at random")
        ->check(CLI::Range(0, 60000));
    serveCmd->add_flag("--reorder", serveOpts.roomShaping.reorder, "room server: let jittered datagrams overtake each other");
    serveCmd->add_option("--seed", serveOpts.roomShaping.seed, "room server: seed of the shaping's random choices (default 1)");

    auto* mapCmd = app.add_subcommand("map", "make, search and draw walk maps");
    // zorv map alone is a parse error as well, so after a successful parse one of the inner
    // commands is set, and the dispatch below tests those instead of mapCmd.
    mapCmd->require_subcommand(1);
    MapNewOptions mapNew;
    auto* mapNewCmd = mapCmd->add_subcommand("new", "paint a walk map and save it (painted cells are walkable)");
    mapNewCmd->add_option("--rows", mapNew.rows, "rows of cells")->required();
    mapNewCmd->add_option("--cols", mapNew.cols, "columns of cells")->required();
    mapNewCmd->add_option("--unit", mapNew.unit, "side of a cell in world units")->required();
    mapNewCmd->add_option("--origin", mapNew.origin, "world X,Z of the centre of cell 0,0")->required();
    auto* blocked = mapNewCmd->add_option("--blocked", mapNew.blockedFile, "file of ROW,COL lines left unpainted")
                        ->check(CLI::ExistingFile);
    auto* random = mapNewCmd->add_option("--random", mapNew.randomPercent, "leave this percentage of cells unpainted");
    mapNewCmd->add_option("--seed", mapNew.seed, "seed of --random")->needs(random);
    // The unpainted cells come from a file or from chance, not both. Neither is required, and
    // --seed is accepted only together with --random.
    blocked->excludes(random);
    mapNewCmd->add_option("--out", mapNew.out, "map file to write")->required();
    MapPathOptions mapPath;
    auto* mapPathCmd = mapCmd->add_subcommand("path", "print the search's expanded count, the path and its cost");
    mapPathCmd->add_option("FILE", mapPath.file, "map file")->required();
    mapPathCmd->add_option("--from", mapPath.from, "start ROW,COL")->required();
    mapPathCmd->add_option("--to", mapPath.to, "target ROW,COL")->required();
    mapPathCmd->add_flag("--corner-pass", mapPath.cornerPass, "let diagonal moves pass blocked corners");
    MapShowOptions mapShow;
    auto* mapShowCmd = mapCmd->add_subcommand("show", "draw a map, and a path on it, as a PNG picture");
    mapShowCmd->add_option("FILE", mapShow.file, "map file")->required();
    mapShowCmd->add_option("--png", mapShow.png, "picture to write")->required();
    mapShowCmd->add_option("--path", mapShow.path, "draw the path from ROW,COL to ROW,COL");

    auto* meshCmd = app.add_subcommand("mesh", "generate meshes");
    meshCmd->require_subcommand(1);
    MeshWallOptions meshWall;
    auto* meshWallCmd = meshCmd->add_subcommand("wall", "write the six meshes of a wall with holes as OBJ files");
    meshWallCmd->add_option("--cells", meshWall.cells, "wall size W,H in cells")->required();
    meshWallCmd->add_option("--unit", meshWall.unit, "side of a cell in world units")->required();
    // For example 1,0,2,3:5,0,1,2 names two holes, the first 2 cells wide and 3 high, one cell in
    // from the left edge and standing on the bottom.
    meshWallCmd->add_option("--holes", meshWall.holes, "holes X,Y,W,H in cells from the bottom-left, joined by ':'");
    meshWallCmd->add_option("--out", meshWall.out, "folder for the OBJ files")->required();

    JudgeOptions judge;
    auto* judgeCmd = app.add_subcommand("judge", "judge a take against a song's notes as the relay sing room does");
    // Both inputs are checked during the parse, so a wrong path is a usage error with status 2 and
    // the judging does not start.
    judgeCmd->add_option("--notes", judge.notes, "JSON array of the song's notes {start, end, level}")->required()->check(CLI::ExistingFile);
    judgeCmd->add_option("--voice", judge.voice, "the take, a WAV file (its first channel is judged)")->required()->check(CLI::ExistingFile);
    judgeCmd->add_option("--plot", judge.plot, "draw song notes, sung notes and pitch records into this SVG file");

    try {
        // CLI11 reports a request for help through the same exception as an error, but exit()
        // returns 0 for it. So zorv --help ends with 0, while an unknown option ends with 2.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help or the error; its own codes (105-108 and more) become the usual 2.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }

    // The client commands quit in order on a stop signal; zorv serve waits for the signals itself,
    // and zorv pack keeps their default (a killed pack leaves the old output or the new one).
    if (*runCmd || *demoCmd) StopSignals::Install();
    // Values that the parse could not judge are checked here, before the client starts, so a bad
    // one ends with 2 and no run has begun.
    if (*runCmd) {
        // The result is dereferenced without a test because IsMember has already limited the text
        // to three words. A word added to that list must be known to ParseDialogAnswer too.
        if (!dialog.empty()) run.profile.dialog = *natives::DeviceProfile::ParseDialogAnswer(dialog);
        if (!network.empty()) run.profile.network = natives::DeviceProfile::ParseNetworkType(network);
        if (std::string why; !ApplyMicOptions(mic, run.profile, why)) {
            std::fprintf(stderr, "zorv run: %s\n", why.c_str());
            return kUsageError;
        }
        if (!location.empty()) {
            const auto source = natives::LocationSource::Parse(location);
            if (!source) {
                std::fprintf(stderr, "zorv run: --location %s: a position needs latitude -90..90 and longitude -180..180\n",
                             location.c_str());
                return kUsageError;
            }
            run.profile.location = *source;
        }
        if (!voiceServer.empty()) {
            // The last colon is the one that separates the port, so a host may contain colons
            // itself: [::1]:9000 gives the port 9000.
            const size_t colon = voiceServer.rfind(':');
            const std::string port = colon == std::string::npos ? "" : voiceServer.substr(colon + 1);
            // The order matters: stoi is reached only with one to five digits, so it cannot throw
            // or overflow. With no colon the port is empty and refused, :9000 is refused for its
            // missing host, and localhost:70000 passes the digit tests but fails the range.
            if (colon == 0 || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(port) < 1 || std::stoi(port) > 65535) {
                std::fprintf(stderr, "zorv run: --voice-server %s: give HOST:PORT\n", voiceServer.c_str());
                return kUsageError;
            }
            // Set before the client runs. Without the option this call is skipped and the build's
            // own address stays in use.
            SetVoiceServerAddress(voiceServer);
        }
        // Without this check the loop below would read past the end of the times when there are
        // fewer of them than paths.
        if (screenshotPaths.size() != screenshotTimes.size()) {
            std::fprintf(stderr, "zorv run: each --screenshot needs its own --at (%zu against %zu)\n",
                         screenshotPaths.size(), screenshotTimes.size());
            return kUsageError;
        }
        for (size_t i = 0; i < screenshotPaths.size(); ++i) screen.screenshots.push_back({screenshotPaths[i], screenshotTimes[i]});
        // The client run is handed over as a function, so that the screen tools can be put around
        // it. run is captured by reference, which holds because it lives in main until the call
        // returns. argv goes along for the restart, which needs the original command line.
        return RunWithScreenTools(run, screen, [&run, argv] { return RunCommand(run, argv); });
    }
    if (*demoCmd) return RunDemo(demo);
    if (*packCmd) return RunPack(pack);
    if (*serveCmd) return RunServe(serveOpts);
    if (*mapNewCmd) return RunMapNew(mapNew);
    if (*mapPathCmd) return RunMapPath(mapPath);
    if (*mapShowCmd) return RunMapShow(mapShow);
    if (*meshWallCmd) return RunMeshWall(meshWall);
    if (*judgeCmd) return RunJudge(judge);
    // The required subcommands of zorv, map and mesh mean that a successful parse matches one of
    // the tests above. A newly added command ends up here with status 2 until it has a line of its
    // own in this list.
    return kUsageError;
}
