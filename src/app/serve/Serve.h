#pragma once
// zorv serve: the development game server (TCP) and room server (UDP) on loopback, until the
// time is up or SIGINT/SIGTERM arrives.
#include <string>

struct ServeOptions {
    std::string host = "127.0.0.1";
    int tcpPort = 0;  // 0: any free port
    int udpPort = 0;
    std::string behaviour = "echo";
    int count = 3;
    std::string key = "0102030405060708";  // change-key's new key, hexadecimal
    double seconds = 600;
};

// Prints "tcp HOST:PORT" and "udp HOST:PORT" once both listen. 0 on a clean stop.
int RunServe(const ServeOptions& options);
