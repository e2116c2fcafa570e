#pragma once
// Decodes an audio file (from a path or from bytes in memory) to interleaved 16-bit PCM at the
// file's own rate, mono or stereo (more channels are mixed down to stereo). Every read makes
// progress through the input, so a corrupt file ends in an error, never in a loop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/Plugins.h"
#include "platform/mixer/Result.h"

namespace mixer {

class Decoder {
public:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    // memory, when set, is decoded instead of the file at path (path then only names it).
    static Result Open(const std::string& path, Bytes memory, std::unique_ptr<Decoder>& out);
    // Tries the codec plug-ins in the order given first (Plugins.h): the first whose open does
    // not answer ErrFormat decides; when every one does, the file is decoded by the mixer itself.
    static Result Open(const std::string& path, Bytes memory, const std::vector<const CodecDescription*>& codecs,
                       std::unique_ptr<Decoder>& out);
    ~Decoder();
    struct Plugin;  // the state of a decoder that reads through a codec plug-in (PluginDecoder.h)
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int Channels() const { return channels_; }
    int Frequency() const { return frequency_; }
    // The container's idea of the length, in frames; 0 when it does not say.
    int64_t EstimatedFrames() const { return estimatedFrames_; }

    // Up to maxFrames frames into out; got = 0 at the end of the file.
    Result Read(int16_t* out, int maxFrames, int& got);
    // Decodes everything that is left.
    Result ReadAll(std::vector<int16_t>& out);
    // The next Read starts at this frame (exactly: decoding discards up to it).
    Result Seek(int64_t frame);

private:
    Decoder();
    struct Av;
    Result Refill();
    // The same steps through a codec plug-in (PluginDecoder.cpp).
    static Result OpenPlugin(const std::string& path, const Bytes& memory, const CodecDescription* codec,
                             std::unique_ptr<Decoder>& out);
    Result RefillPlugin();
    Result SeekPlugin(int64_t frame);
    std::unique_ptr<Av> av_;
    std::unique_ptr<Plugin> plugin_;
    int channels_ = 0;
    int frequency_ = 0;
    int64_t estimatedFrames_ = 0;
    int64_t nextFrame_ = 0;      // frame index of pending_[pendingAt_]
    std::vector<int16_t> pending_;
    size_t pendingAt_ = 0;       // in samples
    bool eof_ = false;
};

}  // namespace mixer
