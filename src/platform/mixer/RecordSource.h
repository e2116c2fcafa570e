#pragma once
// What a system's recording drivers are. A phone has its microphone; a headless machine has, in
// its place, a WAV file played into the recording at the pace of real time (the file driver),
// or the machine's capture devices, or nothing at all.
//
// Devices (the default): one driver per capture device the machine reports (none where the
//   audio layer has no real device).
// File: one driver, driver 0, with the file's rate and channel count. Its first frame arrives
//   delayMs after recording starts, as a microphone with that delivery delay would; when the file
//   is used up it starts again (Loop), goes on with silence (Silence), or reads as unplugged
//   (Disconnect: the record position stops and reads ErrRecordDisconnected).
// None: no driver.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mixer/Result.h"
#include "platform/mixer/WavFile.h"

namespace mixer {

enum class RecordFileEnd { Silence, Loop, Disconnect };

struct RecordSource {
    enum class Kind { Devices, File, None };

    Kind kind = Kind::Devices;
    std::shared_ptr<const WavData> file;  // Kind::File: the whole file, decoded once
    std::string fileName;                 // Kind::File: the driver's name
    uint32_t delayMs = 0;
    RecordFileEnd end = RecordFileEnd::Silence;

    static RecordSource None() {
        RecordSource s;
        s.kind = Kind::None;
        return s;
    }
    // Reads a WAV file for the file driver: 8/16/24/32-bit PCM or 32-bit float, 1 or 2 channels,
    // 8000 to 192000 Hz. ErrFileNotFound; ErrFileBad for an empty or truncated file; ErrFormat for
    // another format or channel count (Describe says which).
    static Result FromFile(const std::string& path, uint32_t delayMs, RecordFileEnd end, RecordSource& out);
    // One line naming what is wrong with a file FromFile refused, for the user.
    static std::string Describe(const std::string& path, Result refusal);
};

}  // namespace mixer
