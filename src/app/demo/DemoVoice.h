#pragma once
// The demo's voice step, after the client's run, while zorv serve (with its voice server) still
// runs. Through VoiceServiceManager, as the scripts use it: the player enters a voice room, a bot
// (a second SDK context in this process) enters after it and talks from a tone played in as its
// microphone; the player sees the endpoint update and hears the bot; the player leaves. Then the
// player records a voice message from the bundled spoken clip (played in through the microphone's
// file driver, in real time), uploads it, downloads it by its file ID, plays the download and has
// the server turn it into text.
//
// Runs on the main thread and polls the SDK itself; every wait has a limit in real time, so a
// fault ends the step with a problem instead of hanging it.
#include <string>
#include <vector>

struct DemoVoiceResult {
    std::string room;     // what happened in the room
    std::string message;  // the message's way up and back
    std::string text;     // the server's transcription
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// voiceAddress: "HOST:PORT" of zorv serve's voice server; clip: the spoken WAV file.
DemoVoiceResult RunDemoVoice(const std::string& voiceAddress, const std::string& clip, const std::string& workDir);
// The summary lines, and a FAILED line for each problem.
void PrintDemoVoice(const DemoVoiceResult& result);
