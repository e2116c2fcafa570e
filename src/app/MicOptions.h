#pragma once
// The microphone of `zorv run`:
//   --mic FILE.wav     a WAV file played into recordings at real-time pace, as a microphone
//                      (8/16/24/32-bit PCM or float, mono or stereo, 8000-192000 Hz)
//   --mic none         no recording device ("No recording devices found/plugged in!")
//   (absent)           the machine's capture devices, if it has any
//   --mic-delay MS     the file's first frame arrives MS ms after recording starts
//   --mic-end silence|loop   after the file: silence (the default), or the file again
#include <cstdint>
#include <string>

#include "launch/natives/DeviceProfile.h"

struct MicOptions {
    std::string mic;
    uint32_t delayMs = 0;
    std::string end = "silence";
};

// Sets the profile's microphone. False with one line saying why for a file the driver cannot play.
bool ApplyMicOptions(const MicOptions& options, natives::DeviceProfile& profile, std::string& error);
