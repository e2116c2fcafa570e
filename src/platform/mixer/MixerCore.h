#pragma once
// Inside the mixer (not for other folders): the state that the handles share and the mixing
// thread reads. Invariant: every field below is read and written only under Core::mu, except
// SoundData::loader (joined without the lock, since the loader takes it to publish).
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/Channel.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Decoder.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/PitchShifter.h"
#include "platform/mixer/Plugins.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/Reverb.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/WavFile.h"

namespace mixer::detail {

struct ChannelSlot;
struct GroupData;

struct DspData {
    DspType type = DspType::PitchShift;
    bool bypass = false;
    float ratio = 1.0f;
    std::unique_ptr<PitchShifter> pitch;
    std::unique_ptr<Reverb> reverb;
    GroupData* group = nullptr;   // the chain it is in, if any
    int slot = -1;                // or the channel's
    void Process(float* stereo, int frames);
};

struct SoundData {
    Sound* self = nullptr;
    Mode mode = 0;
    std::string path;
    OpenState state = OpenState::Loading;
    Result openResult = Result::Ok;
    int channels = 0;
    int frequency = 0;
    SoundFormat format = SoundFormat::Pcm16;
    uint32_t lengthFrames = 0;
    std::vector<uint8_t> pcm;          // whole sounds and user sounds
    Decoder::Bytes compressed;         // compressed sounds: the file's bytes
    bool streamed = false;             // decoded while playing (stream or compressed)
    int playing = 0;                   // channels playing it
    std::vector<uint8_t> lockCopy;
    uint32_t lockOffset = 0, lockLen1 = 0, lockLen2 = 0;
    bool locked = false;
    std::thread loader;
    bool Looping() const { return (mode & mode::LoopNormal) != 0; }
    int FrameBytes() const { return channels * (format == SoundFormat::PcmFloat ? 4 : 2); }
};

struct GroupData {
    ChannelGroup* self = nullptr;
    std::string name;
    float volume = 1.0f;
    bool mute = false, paused = false;
    std::vector<Dsp*> chain;           // index 0 is the head
    std::vector<float> buffer;
};

struct ChannelSlot {
    bool active = false;
    uint64_t generation = 0;
    uint64_t stolenGeneration = 0;
    uint64_t started = 0;
    SoundData* sound = nullptr;
    GroupData* group = nullptr;
    double position = 0;               // frames of the sound
    float frequency = 0, volume = 1.0f;
    bool paused = false, mute = false;
    std::vector<Dsp*> chain;
    std::unique_ptr<Decoder> decoder;  // streamed sounds: this channel's own reader
    std::vector<float> window;         // decoded stereo frames from windowStart
    int64_t windowStart = 0;
    bool decoderEnded = false;
};

struct CodecEntry {
    const CodecDescription* description;
    uint32_t priority;
    uint32_t handle;
};

struct OutputEntry {
    const OutputDescription* description;
    uint32_t handle;
};

class Output;

struct Core;

// A recording driver's input: it writes what it captures through Core::RecordFramesLocked.
// Start and Stop are called without Core::mu held (inputs take the lock on their own thread);
// Stop returns once the input writes no more.
class RecordInput {
public:
    virtual ~RecordInput() = default;
    virtual Result Start(Core& core, uint64_t generation) = 0;
    virtual void Stop() = 0;
};
std::unique_ptr<RecordInput> MakeFileRecordInput(const RecordSource& source);
// SDL's audio is up with a real driver (not its dummy or disk driver).
bool SdlAudioReady();
// The machine's capture devices (none where the audio layer has no real device).
int CaptureDeviceCount();
bool CaptureDeviceInfo(int index, std::string& name, int& sampleRate, int& channels);
std::unique_ptr<RecordInput> MakeCaptureRecordInput(int index, int sampleRate, int channels);

struct Recording {
    bool active = false;
    uint64_t generation = 0;           // of the current RecordStart; inputs of older ones write nothing
    SoundData* sound = nullptr;
    bool loop = false;
    uint32_t position = 0;
    bool disconnected = false;
    bool full = false;                 // a one-shot record sound is full: recording has ended
    std::unique_ptr<RecordInput> input;
};

struct Core : std::enable_shared_from_this<Core> {
    mutable std::mutex mu;
    bool initialized = false;
    bool closed = false;
    bool suspended = false;
    OutputType outputType = OutputType::Auto;
    std::string outputFile;
    int rate = 44100;
    uint32_t updateFrames = 0;
    double lastUpdate = -1;
    uint64_t nextGeneration = 1;
    uint64_t startCounter = 0;
    uint32_t nextCodecHandle = 1;
    std::vector<ChannelSlot> slots;
    std::vector<std::unique_ptr<Sound>> sounds;
    std::vector<std::unique_ptr<ChannelGroup>> groups;
    std::unique_ptr<ChannelGroup> master;
    std::vector<std::unique_ptr<Dsp>> dsps;
    std::vector<CodecEntry> codecs;
    std::vector<OutputEntry> outputs;
    const OutputDescription* outputPlugin = nullptr;  // for OutputType::Plugin
    std::unique_ptr<Output> output;
    RecordSource recordSource;
    Recording recording;
    std::vector<float> channelBuf, sourceBuf;
    std::vector<float> updateBuf;      // System::Update's block, for the non-real-time outputs
    std::vector<int16_t> decodeBuf;

    Core();
    ~Core();
    // All below: called with mu held.
    void MixLocked(float* out, int frames);
    void EndChannel(ChannelSlot& slot);
    void Detach(Dsp* dsp);
    ChannelSlot* Find(const Channel& handle, Result& why);
    void StopRecordingLocked(std::unique_lock<std::mutex>& lock);
    // The codec plug-ins in the order a file open tries them.
    std::vector<const CodecDescription*> CodecOrder() const;
    // Writes captured frames (interleaved floats of `channels` channels) at the record position,
    // wrapping in a looping sound; nothing unless `generation` is the current recording's.
    void RecordFramesLocked(uint64_t generation, const float* frames, int channels, size_t count);

private:
    void RenderChannel(ChannelSlot& slot, float* out, int frames);
    int ReadFrames(ChannelSlot& slot, int64_t start, int count, float* dst);
};

// An output of the mixed stereo float signal. A real-time output mixes under Core::mu on its own
// thread and outputs silence while the system is suspended.
class Output {
public:
    virtual ~Output() = default;
    virtual Result Start(Core& core) = 0;
    virtual void Stop() = 0;
    virtual bool RealTime() const = 0;
    virtual Result Write(const float*, int) { return Result::Ok; }
    // How the last Stop ended: an output that finishes a file says here whether it could.
    virtual Result StopResult() const { return Result::Ok; }
};
std::unique_ptr<Output> MakeNullOutput();
std::unique_ptr<Output> MakeWavOutput(const std::string& path);
std::unique_ptr<Output> MakeSilentOutput();
// An output plug-in (Plugins.h); extraDriverData goes to its init.
std::unique_ptr<Output> MakePluginOutput(const OutputDescription* description, const void* extraDriverData);
// Null when no real device exists.
std::unique_ptr<Output> MakeDeviceOutput();

}  // namespace mixer::detail
