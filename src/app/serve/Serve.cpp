/*
 * Runs the development servers in one process, from checking the options to printing the final
 * totals. Options that cannot be used end the run with status 2 before any server object exists,
 * and a server that fails to start ends it with status 1. Once all have started, the calling
 * thread prints their addresses and sleeps until a stop signal or the end of the time. It then
 * stops the servers in the reverse of their starting order and reads their counters after that.
 */
#include "app/serve/Serve.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/serve/ContentServer.h"
#include "app/serve/GameServer.h"
#include "app/serve/RoomServer.h"
#include "app/serve/VoiceServerRun.h"

namespace {

// A colon in the host means an IPv6 address, which needs brackets to keep its own colons apart
// from the port's: ::1 with port 8080 prints as [::1]:8080.
std::string HostText(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The folder "uploads" beside the content folder, unless one is given.
std::string UploadFolder(const ServeOptions& options) {
    if (!options.uploadDir.empty()) return options.uploadDir;
    std::filesystem::path content = std::filesystem::path(options.contentDir).lexically_normal();
    // A trailing slash leaves an empty last component, and parent_path() would then only strip the
    // slash. For /srv/content/ this step gives /srv/content, so the result is /srv/uploads and not
    // /srv/content/uploads.
    if (content.filename().empty()) content = content.parent_path();
    return (content.parent_path() / "uploads").string();
}

}  // namespace

int RunServe(const ServeOptions& options) {
    const auto behaviour = serve::ParseBehaviour(options.behaviour);
    if (!behaviour) {
        std::fprintf(stderr, "zorv serve: unknown behaviour %s\n", options.behaviour.c_str());
        return 2;
    }
    const auto key = serve::ParseHex(options.key);
    if (!key) {
        std::fprintf(stderr, "zorv serve: --key must be an even number of hexadecimal digits\n");
        return 2;
    }
    if (const auto why = serve::CheckRoomShaping(options.roomShaping)) {
        std::fprintf(stderr, "zorv serve: %s\n", why->c_str());
        return 2;
    }
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false. Infinity passes the first test and is caught by the second.
    if (!(options.seconds >= 0) || !std::isfinite(options.seconds)) {
        std::fprintf(stderr, "zorv serve: --seconds must be a finite number of seconds\n");
        return 2;
    }

    // Block the stop signals before any server thread exists, so only sigtimedwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so the order matters: a server
    // thread started earlier would leave the signals unblocked, and SIGINT could then end the
    // process without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    serve::GameServerOptions game;
    game.host = options.host;
    game.port = options.tcpPort;
    game.behaviour = *behaviour;
    game.count = options.count;
    game.newKey = *key;
    serve::GameServer gameServer(game);
    serve::RoomServerOptions room;
    room.host = options.host;
    room.port = options.udpPort;
    room.shaping = options.roomShaping;
    serve::RoomServer roomServer(room);
    if (!gameServer.Start() || !roomServer.Start()) return 1;
    ContentServer contentServer(options.contentDir, options.host, options.httpPort);
    const bool serveContent = !options.contentDir.empty();
    if (serveContent) {
        // The upload folder is worked out from contentDir, so this is done only when there is a
        // content folder, and before the server starts taking requests.
        contentServer.EnableUploads(UploadFolder(options), options.uploadLimit);
        std::string error;
        if (!contentServer.Start(&error)) {
            std::fprintf(stderr, "zorv serve: %s\n", error.c_str());
            return 1;
        }
    }
    VoiceServerRun voice(options.host, options.voicePort, options.voiceMessages);
    if (!voice.Start()) return 1;
    // The ports come from the servers and not from the options, because an option of 0 lets the
    // system choose one.
    std::printf("tcp %s:%d\nudp %s:%d\n", HostText(options.host).c_str(), gameServer.port(),
                HostText(options.host).c_str(), roomServer.port());
    if (serveContent) std::printf("http %s:%d\n", HostText(options.host).c_str(), contentServer.port());
    if (voice.running()) std::printf("voice %s:%d\n", HostText(options.host).c_str(), voice.port());
    // Stdout is fully buffered when it is a pipe, so without the flush a script waiting for these
    // lines would see nothing until the process ends.
    std::fflush(stdout);

    timespec wait{};
    wait.tv_sec = static_cast<time_t>(options.seconds);
    // The fraction becomes nanoseconds: 2.5 seconds gives tv_sec 2 and tv_nsec 500000000.
    wait.tv_nsec = static_cast<long>((options.seconds - std::floor(options.seconds)) * 1e9);
    int got;
    do {
        // Gives the signal's number, or -1 when the time runs out; got > 0 therefore tells the two
        // endings apart in the summary and in the exit status. With 0 seconds it only checks for a
        // signal already pending.
        got = sigtimedwait(&stopSignals, nullptr, &wait);
    } while (got < 0 && errno == EINTR);  // the remaining time is not tracked past an odd interruption
    voice.Stop();
    contentServer.Stop();
    roomServer.Stop();
    gameServer.Stop();
    const auto g = gameServer.stats();
    const auto r = roomServer.stats();
    std::fprintf(stderr,
                 "zorv serve: stopped (%s); %llu connections, %llu messages, %llu bad lengths, %llu bad indexes, "
                 "%llu refused, %llu timed out; %llu handshakes, %llu pings, %llu relayed, %llu dropped\n",
                 got > 0 ? "signal" : "time is up", static_cast<unsigned long long>(g.connections),
                 static_cast<unsigned long long>(g.messages), static_cast<unsigned long long>(g.badLength),
                 static_cast<unsigned long long>(g.badIndex), static_cast<unsigned long long>(g.refused),
                 static_cast<unsigned long long>(g.timedOut), static_cast<unsigned long long>(r.handshakes),
                 static_cast<unsigned long long>(r.pings), static_cast<unsigned long long>(r.relayed),
                 static_cast<unsigned long long>(r.dropped));
    if (options.roomShaping.Active()) {
        std::fprintf(stderr, "zorv serve: room shaping lost %llu datagrams and sent %llu twice\n",
                     static_cast<unsigned long long>(r.shapedDrops), static_cast<unsigned long long>(r.duplicates));
    }
    if (serveContent) {
        std::fprintf(stderr, "zorv serve: %lld http requests, %lld body bytes, %lld uploads\n",
                     static_cast<long long>(contentServer.RequestCount()),
                     static_cast<long long>(contentServer.BodyBytesSent()),
                     static_cast<long long>(contentServer.UploadCount()));
    }
    // Stopped by a signal: the shell's status for it (130, 143), as the client commands give.
    return got > 0 ? 128 + got : 0;
}
