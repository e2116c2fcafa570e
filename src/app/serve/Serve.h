#pragma once
// zorv serve: the development game server (TCP), room server (UDP) and, with a content folder, the
// content server (HTTP) on loopback, until the time is up or SIGINT/SIGTERM arrives.
#include <cstdint>
#include <string>

#include "app/serve/RoomShaping.h"

struct ServeOptions {
    std::string host = "127.0.0.1";
    int tcpPort = 0;  // 0: any free port
    int udpPort = 0;
    std::string behaviour = "echo";
    int count = 3;
    std::string key = "0102030405060708";  // change-key's new key, hexadecimal
    double seconds = 600;
    std::string contentDir;  // empty: no HTTP content server
    int httpPort = 0;
    // Uploads (POST /upload) go here; empty: the folder "uploads" beside the content folder.
    std::string uploadDir;
    int64_t uploadLimit = int64_t{64} << 20;  // bytes per uploaded file
    int voicePort = -1;         // < 0: no voice server; 0: any free port
    std::string voiceMessages;  // the voice server's message folder; empty: a temporary one
    serve::RoomShaping roomShaping;  // what the room server does to what it sends: nothing by default
};

// Prints "tcp HOST:PORT" and "udp HOST:PORT" (and "http HOST:PORT" with a content folder, "voice
// HOST:PORT" with a voice port) once all listen; the voice server serves the build's voice
// account. 0 when the time is up, 128 + the signal (130, 143) on SIGINT or SIGTERM.
int RunServe(const ServeOptions& options);
