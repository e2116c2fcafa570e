#pragma once
// Inside the mixer (not for other folders): the state of a decoder that reads through a codec
// plug-in. The plug-in reads the file through fileRead/fileSeek, which serve either the bytes in
// memory or the file on disk; its state is closed when the decoder goes.
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/mixer/Decoder.h"

namespace mixer {

struct Decoder::Plugin {
    const CodecDescription* codec = nullptr;
    CodecState state;
    Bytes memory;                 // the file's bytes, or null for a file on disk
    std::ifstream file;
    uint32_t at = 0;              // read position in the file
    bool opened = false;          // open succeeded, so close is owed
    std::vector<int16_t> block;
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin() {
        if (opened && codec->close) codec->close(&state);
    }
};

}  // namespace mixer
