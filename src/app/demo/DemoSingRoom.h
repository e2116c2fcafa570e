#pragma once
// The demo's relay singing step, after the client's run, while zorv serve (with its room server)
// still runs. Two clients join one room on the server: the singer, a relay sing room, talks the
// bundled take (demo/sing/take.wav) in through the microphone's file driver, in real time; the
// listener, a second member with a socket of its own, plays the relayed frames through a member's
// player (the 40-frame jitter buffer of the sing rooms) on a real-time output. When the take has
// been sung, the singer's room judges it against the song's notes (demo/sing/notes.json), added
// once the talk has started, as scripts add them.
//
// Mouth to ear: the take has a click 0.3 s in. Where the click lies in the decoded stream is
// found by running the take through the same AAC encoder and decoder (the codec's own delay is
// part of what a listener hears); the delay is the time the listener's playback reaches it less
// the time the microphone delivered it.
//
// Runs on the main thread and pumps the timer manager itself; every wait has a limit in real
// time, so a fault ends the step with a problem instead of hanging it.
#include <cstdint>
#include <string>
#include <vector>

struct DemoSingRoomResult {
    bool judged = false;
    float score = 0;
    double networkDelayMs = 0;     // the singer's room's ping delay
    int32_t framesReceived = 0;    // frames the listener's player took
    uint64_t framesPlayed = 0;     // slots whose playback passed
    uint64_t framesSilent = 0;     // of them, played as silence
    double mouthToEarMs = -1;
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// roomServer: "HOST:PORT" of zorv serve's room server; singFolder: the take and its notes.
DemoSingRoomResult RunDemoSingRoom(const std::string& roomServer, const std::string& singFolder);
// The summary lines.
void PrintDemoSingRoom(const DemoSingRoomResult& result);
// Why the step failed, for the demo's verdict; empty when it did not.
std::vector<std::string> DemoSingRoomProblems(const DemoSingRoomResult& result);
