#pragma once
// The demo's microphone step: a 5-second take recorded from the bundled WAV through the file
// driver (with a known delivery delay) into an AAC file by the AAC file recorder, then mixed over
// the bundled song into an MP3 by the song encoder, the voice moved earlier by the measured
// microphone delay. Both files are read back through our decoders for their durations.
//
// Runs on the main thread after the client's run, with the device profile's microphone
// permission; it pumps the timers itself.
#include <string>

struct DemoMicrophoneResult {
    bool ok = false;
    std::string error;     // why it failed
    int delayMs = -1;      // the measured microphone delay
    int knownDelayMs = 0;  // the file driver's delivery delay
    std::string aacPath, mp3Path;
    double aacSeconds = 0, mp3Seconds = 0;
};

// takeDir holds take.wav and song.wav; the files are written into outDir.
DemoMicrophoneResult RunDemoMicrophone(const std::string& takeDir, const std::string& outDir);
// The default take folder of this build.
std::string DemoTakeDir();
void PrintDemoMicrophone(const DemoMicrophoneResult& result);
