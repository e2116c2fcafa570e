#pragma once
// Compressed audio fixtures: stereo 44.1 kHz samples from a function, encoded with one of
// libavcodec's encoders into a file. Used by the mixer's codec tests and the decode benchmark.
#include <functional>
#include <string>

namespace testsupport {

constexpr int kEncodeRate = 44100;

// sample(frame, channel) in -1..1. False when this build lacks the encoder or a step fails.
bool EncodeAudio(const std::string& path, const char* encoderName, const char* muxer, int frames, int bitRate,
                 const std::function<float(int frame, int channel)>& sample);

}  // namespace testsupport
