/*
 * Runs the mixer's life cycle: set-up calls fill the shared Core, Init starts an output, sounds
 * are opened and played on slots, and Close stops it all. Settings such as rate, output type and
 * plugins are refused once initialized. The Core's mutex guards the shared state, but opening
 * files, starting or stopping an output and joining loader threads happen without it, as those can
 * be slow or need the lock on another thread. An output that is not real-time advances only when
 * Update is called.
 */
#include "platform/mixer/System.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/engine/core/Clock.h"
#include "platform/mixer/MixerCore.h"

namespace mixer {
namespace {

constexpr int kMaxUpdateBlock = 1024;

// Everything a file open learns, gathered without the lock and published in one step.
struct Opened {
    Result result = Result::Ok;
    int channels = 0, frequency = 0;
    uint32_t lengthFrames = 0;
    // Filled only for sounds decoded whole, as 16-bit samples; streamed ones leave it empty and
    // decode again for each play.
    std::vector<uint8_t> pcm;
    Decoder::Bytes compressed;
};

// Touches no shared state, so it can run on the caller's thread or on a loader. Failures come back
// in the result field, and the other fields count only when that is Ok.
Opened OpenFile(const std::string& path, Mode mode, const Decoder::Bytes& memory,
                const std::vector<const CodecDescription*>& codecs) {
    Opened o;
    const bool streamed = (mode & (mode::CreateStream | mode::CreateCompressed)) != 0;
    // Memory takes precedence over the path. A plain stream leaves compressed null and is read
    // from its file.
    if (mode & mode::OpenMemory) {
        o.compressed = memory;
    } else if (mode & mode::CreateCompressed) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            o.result = Result::ErrFileNotFound;
            return o;
        }
        o.compressed = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The decoder reads a cut RIFF file up to where it ends; its header tells us it was cut.
    {
        std::vector<uint8_t> head;
        uint64_t size = 0;
        if (o.compressed) {
            head.assign(o.compressed->begin(), o.compressed->begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(o.compressed->size(), 4096)));
            size = o.compressed->size();
        } else if (std::ifstream in(path, std::ios::binary); in) {
            head.resize(4096);
            in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
            // A file shorter than 4096 bytes fills only part of the buffer, so the rest is cut off
            // before the header check.
            head.resize(static_cast<size_t>(in.gcount()));
            std::error_code ec;
            // The error_code form does not throw, which matters because an exception leaving a
            // loader thread would end the program.
            size = std::filesystem::file_size(path, ec);
        }
        if (WavIsCut(head.data(), head.size(), size)) {
            o.result = Result::ErrFileBad;
            return o;
        }
    }
    std::unique_ptr<Decoder> dec;
    o.result = Decoder::Open(path, o.compressed, codecs, dec);
    if (o.result != Result::Ok) return o;
    o.channels = dec->Channels();
    o.frequency = dec->Frequency();
    if (!streamed) {
        std::vector<int16_t> all;
        o.result = dec->ReadAll(all);
        if (o.result == Result::Ok && all.empty()) o.result = Result::ErrFileBad;
        if (o.result != Result::Ok) return o;
        // The samples are interleaved: 96000 samples in two channels are 48000 frames.
        o.lengthFrames = static_cast<uint32_t>(all.size() / static_cast<size_t>(o.channels));
        o.pcm.resize(all.size() * 2);
        std::memcpy(o.pcm.data(), all.data(), o.pcm.size());
        o.compressed.reset();  // a sample keeps its samples, not the file they came from
        return o;
    }
    // Only streamed sounds get here. The decoder's estimate saves a full decode, but is used only
    // when it is positive and the caller did not ask for accurate time.
    if ((mode & mode::AccurateTime) || dec->EstimatedFrames() <= 0) {
        // Count by decoding once: the length is then exact.
        std::vector<int16_t> chunk(static_cast<size_t>(4096 * o.channels));
        int64_t total = 0;
        for (;;) {
            int got = 0;
            if ((o.result = dec->Read(chunk.data(), 4096, got)) != Result::Ok) return o;
            // Zero frames with an Ok result marks the end of the data; a read error has already
            // returned above.
            if (got == 0) break;
            total += got;
        }
        o.lengthFrames = static_cast<uint32_t>(total);
    } else {
        o.lengthFrames = static_cast<uint32_t>(dec->EstimatedFrames());
    }
    if (o.result == Result::Ok && o.lengthFrames == 0) o.result = Result::ErrFileBad;
    return o;
}

// Moves the opened data into the sound. The caller must hold the lock, unless no other thread can
// see the sound yet. A failure changes only the result and the state, and the error is what later
// calls on the sound report.
void Publish(detail::SoundData& s, Opened&& o) {
    s.openResult = o.result;
    if (o.result != Result::Ok) {
        s.state = OpenState::Error;
        return;
    }
    s.channels = o.channels;
    s.frequency = o.frequency;
    s.lengthFrames = o.lengthFrames;
    s.pcm = std::move(o.pcm);
    s.compressed = std::move(o.compressed);
    // OpenFile decodes to 16-bit whatever the source held, so float sounds arise only from
    // OpenUser.
    s.format = SoundFormat::Pcm16;
    s.state = OpenState::Ready;
}

// Takes the lock itself, so a caller already holding it must use Core::CodecOrder instead; locking
// the same mutex twice would hang.
std::vector<const CodecDescription*> CodecOrderOf(const detail::Core& core) {
    std::lock_guard<std::mutex> lock(core.mu);
    return core.CodecOrder();
}

}  // namespace

namespace detail {

// Reads the codec list without locking, so the caller must hold the lock. The result is a copy
// that a loader can use later without it, and RegisterCodec has already put it in priority order.
std::vector<const CodecDescription*> Core::CodecOrder() const {
    std::vector<const CodecDescription*> order;
    order.reserve(codecs.size());
    for (const CodecEntry& entry : codecs) order.push_back(entry.description);
    return order;
}

}  // namespace detail

System::System() : core_(std::make_shared<detail::Core>()) {
    auto data = std::make_unique<detail::GroupData>();
    data->name = "master";
    data->self = nullptr;
    core_->master.reset(new ChannelGroup(core_.get(), std::move(data)));
    // The group's data needs a pointer back to its group, which exists only after the data has
    // been moved into it.
    core_->master->d_->self = core_->master.get();
}

System::~System() { Close(); }

// The caller receives an owning raw pointer and gives it up through Release, which deletes the
// object.
Result System::Create(System** out) {
    if (!out) return Result::ErrInvalidParam;
    *out = new System();
    return Result::Ok;
}

Result System::GetVersion(uint32_t& version) const {
    version = kVersion;
    return Result::Ok;
}

Result System::SetOutput(OutputType type) {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    core_->outputType = type;
    return Result::Ok;
}

Result System::GetOutput(OutputType& type) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    type = core_->outputType;
    return Result::Ok;
}

Result System::SetOutputFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    core_->outputFile = path;
    return Result::Ok;
}

Result System::SetSoftwareFormat(int sampleRate) {
    if (sampleRate < 8000 || sampleRate > 192000) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    core_->rate = sampleRate;
    return Result::Ok;
}

Result System::GetSoftwareFormat(int& sampleRate) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    sampleRate = core_->rate;
    return Result::Ok;
}

Result System::Init(int maxChannels) { return Init(maxChannels, nullptr); }

// Builds the output for the chosen type and starts it. Slots are cleared before resizing so that
// nothing from an earlier session survives a Close and a new Init.
Result System::Init(int maxChannels, const void* extraDriverData) {
    if (maxChannels <= 0 || maxChannels > 4096) return Result::ErrInvalidParam;
    std::unique_lock<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    core_->slots.clear();
    core_->slots.resize(static_cast<size_t>(maxChannels));
    std::unique_ptr<detail::Output> out;
    switch (core_->outputType) {
        case OutputType::Auto:
            out = detail::MakeDeviceOutput();
            // Only Auto falls back to the null output; an explicit Device request fails when no
            // device output can be made.
            if (!out) out = detail::MakeNullOutput();
            break;
        case OutputType::Device: out = detail::MakeDeviceOutput(); break;
        case OutputType::NoSound: out = detail::MakeNullOutput(); break;
        case OutputType::WavWriter:
            if (core_->outputFile.empty()) return Result::ErrOutputInit;
            out = detail::MakeWavOutput(core_->outputFile);
            break;
        case OutputType::NoSoundNrt: out = detail::MakeSilentOutput(); break;
        case OutputType::Plugin:
            if (!core_->outputPlugin) return Result::ErrOutputInit;
            out = detail::MakePluginOutput(core_->outputPlugin, extraDriverData);
            break;
    }
    if (!out) return Result::ErrOutputInit;
    // Set before the lock is dropped, so a second Init arriving during Start gets ErrInitialized.
    // A failed Start takes it back below.
    core_->initialized = true;
    core_->closed = false;
    lock.unlock();
    // A real-time output's thread takes the lock itself.
    const Result started = out->Start(*core_);
    lock.lock();
    if (started != Result::Ok) {
        core_->initialized = false;
        return started;
    }
    // Stored only once started: until then Update finds no output and returns ErrUninitialized.
    core_->output = std::move(out);
    core_->lastUpdate = -1;
    return Result::Ok;
}

Result System::SetUpdateFrames(uint32_t frames) {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->updateFrames = frames;
    return Result::Ok;
}

// Mixes and writes the frames due since the last call, or a fixed number when SetUpdateFrames gave
// one. Real-time outputs return early because their own thread does the mixing.
Result System::Update() {
    std::lock_guard<std::mutex> lock(core_->mu);
    detail::Core& c = *core_;
    if (!c.initialized || !c.output) return Result::ErrUninitialized;
    if (c.output->RealTime()) return Result::Ok;
    const double now = engine::Clock::Instance().RealtimeSinceStartup();
    uint64_t frames = c.updateFrames;
    if (frames == 0) {
        // The first call after Init or MixerResume mixes nothing and only notes the time. Later,
        // 10.01 ms at 48 kHz is 480.48 frames: 480 are mixed and the clock moves on by exactly 10
        // ms, leaving 0.01 ms for the next call.
        frames = c.lastUpdate < 0 ? 0 : static_cast<uint64_t>(std::max(0.0, (now - c.lastUpdate) * c.rate));
        // Keep the fractional frame for the next step so that time never drifts.
        if (c.lastUpdate >= 0) c.lastUpdate += static_cast<double>(frames) / c.rate;
        else c.lastUpdate = now;
    }
    // Tested after the clock has advanced, so calls made while suspended use up their time instead
    // of saving it.
    if (c.suspended) return Result::Ok;
    // One block buffer per system, kept: an Update every few milliseconds allocates nothing.
    std::vector<float>& buf = c.updateBuf;
    buf.resize(static_cast<size_t>(kMaxUpdateBlock) * 2);
    Result result = Result::Ok;
    while (frames > 0) {
        const int n = static_cast<int>(std::min<uint64_t>(frames, kMaxUpdateBlock));
        c.MixLocked(buf.data(), n);
        // A failed write does not stop the loop: the sounds still advance by the full time, and
        // the last error is returned.
        if (const Result w = c.output->Write(buf.data(), n); w != Result::Ok) result = w;
        frames -= static_cast<uint64_t>(n);
    }
    return result;
}

Result System::MixerSuspend() {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->suspended = true;
    return Result::Ok;
}

Result System::MixerResume() {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->suspended = false;
    // Time spent suspended is not mixed later.
    core_->lastUpdate = -1;
    return Result::Ok;
}

// Can be called repeatedly; once the output is gone it returns Ok. Recording is stopped first,
// while the output and the channels are still in place.
Result System::Close() {
    std::unique_lock<std::mutex> lock(core_->mu);
    if (core_->recording.active) core_->StopRecordingLocked(lock);
    // Taken out under the lock but stopped after it is released. A real-time output's thread needs
    // the lock to finish its work, so stopping it while holding the lock could hang.
    std::unique_ptr<detail::Output> out = std::move(core_->output);
    for (auto& slot : core_->slots) core_->EndChannel(slot);
    core_->initialized = false;
    core_->closed = true;
    lock.unlock();
    if (!out) return Result::Ok;
    out->Stop();
    return out->StopResult();
}

// Deletes the System together with its sounds, so pointers to either are dead afterwards. Close
// runs first because the slots point into the sounds' data.
Result System::Release() {
    Close();
    std::vector<std::unique_ptr<Sound>> sounds;
    {
        std::lock_guard<std::mutex> lock(core_->mu);
        sounds = std::move(core_->sounds);
    }
    sounds.clear();  // joins any loader still running, outside the lock
    delete this;
    return Result::Ok;
}

Result System::RegisterCodec(const CodecDescription* description, uint32_t* handle, uint32_t priority) {
    if (!description || !description->name || !description->open || !description->read) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    const uint32_t id = core_->nextCodecHandle++;
    // The list stays sorted by rising priority number, and upper_bound puts equals in order of
    // registration. With 10, 20, 20 in the list, a new 20 goes last and a 15 goes second. Only the
    // pointer is stored, so the description must outlive its use.
    auto at = std::upper_bound(core_->codecs.begin(), core_->codecs.end(), priority,
                               [](uint32_t p, const detail::CodecEntry& e) { return p < e.priority; });
    core_->codecs.insert(at, detail::CodecEntry{description, priority, id});
    if (handle) *handle = id;
    return Result::Ok;
}

Result System::RegisterOutput(const OutputDescription* description, uint32_t* handle) {
    if (!description || !description->name || !description->init || !description->write) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    // Codecs and outputs draw from one counter, so a codec's handle passed to SetOutputPlugin
    // matches no output.
    const uint32_t id = core_->nextCodecHandle++;
    core_->outputs.push_back(detail::OutputEntry{description, id});
    if (handle) *handle = id;
    return Result::Ok;
}

Result System::SetOutputPlugin(uint32_t handle) {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->initialized) return Result::ErrInitialized;
    for (const auto& entry : core_->outputs) {
        if (entry.handle != handle) continue;
        core_->outputPlugin = entry.description;
        // Choosing a plugin also switches the output type, so no separate SetOutput call is
        // needed; a later SetOutput would override it.
        core_->outputType = OutputType::Plugin;
        return Result::Ok;
    }
    return Result::ErrInvalidParam;
}

Result System::GetNumCodecs(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    count = static_cast<int>(core_->codecs.size());
    return Result::Ok;
}

Result System::GetCodec(int index, const CodecDescription*& description, uint32_t& priority) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (index < 0 || static_cast<size_t>(index) >= core_->codecs.size()) return Result::ErrInvalidParam;
    description = core_->codecs[static_cast<size_t>(index)].description;
    priority = core_->codecs[static_cast<size_t>(index)].priority;
    return Result::Ok;
}

// Creates a sound in one of three ways: an empty user buffer, a blocking open, or an open on a
// loader thread. Errors in the first two return before a Sound exists and leave the caller's
// pointer null. A non-blocking open returns Ok at once and reports its failure through
// GetOpenState.
Result System::CreateSound(const std::string& path, Mode mode, const CreateSoundInfo* info, Sound** sound) {
    if (!sound) return Result::ErrInvalidParam;
    *sound = nullptr;
    auto data = std::make_unique<detail::SoundData>();
    data->mode = mode;
    data->path = path;
    Decoder::Bytes memory;
    if (mode & mode::OpenUser) {
        if (!info || info->length == 0 || info->channels < 1 || info->channels > 2 || info->defaultFrequency < 1 ||
            (info->format != SoundFormat::Pcm16 && info->format != SoundFormat::PcmFloat))
            return Result::ErrInvalidParam;
        data->channels = info->channels;
        data->frequency = info->defaultFrequency;
        data->format = info->format;
        const auto frameBytes = static_cast<uint32_t>(data->FrameBytes());
        // The length is in bytes and is rounded down to whole frames: 1001 bytes of 16-bit stereo,
        // at 4 bytes a frame, make 250 frames.
        data->lengthFrames = info->length / frameBytes;
        if (data->lengthFrames == 0) return Result::ErrInvalidParam;
        data->pcm.assign(static_cast<size_t>(data->lengthFrames) * frameBytes, 0);
        data->state = OpenState::Ready;
    } else {
        if ((mode & mode::OpenMemory) && (!info || !info->memory || info->memory->empty()))
            return Result::ErrInvalidParam;
        memory = (mode & mode::OpenMemory) ? info->memory : nullptr;
        data->streamed = (mode & (mode::CreateStream | mode::CreateCompressed)) != 0;
        if (!(mode & mode::NonBlocking)) {
            // Runs without the lock, so a slow file does not hold up the mixer. CodecOrderOf holds
            // it just long enough to copy the list.
            Opened o = OpenFile(path, mode, memory, CodecOrderOf(*core_));
            if (o.result != Result::Ok) return o.result;
            Publish(*data, std::move(o));
        }
    }
    // The data is a separate heap object, so this pointer stays valid after ownership moves into
    // the Sound.
    detail::SoundData* raw = data.get();
    std::unique_ptr<Sound> s(new Sound(core_.get(), std::move(data)));
    raw->self = s.get();
    *sound = s.get();
    std::lock_guard<std::mutex> lock(core_->mu);
    // User and blocking sounds are Ready by now, so this is the non-blocking case. The loader
    // cannot publish before this function releases the lock, by which time the sound is in the
    // list.
    if (raw->state == OpenState::Loading) {
        // The Sound lives until its Release, which joins this thread first.
        detail::Core* core = core_.get();
        raw->loader = std::thread([core, raw, path, mode, memory, codecs = core_->CodecOrder()] {
            Opened o = OpenFile(path, mode, memory, codecs);
            std::lock_guard<std::mutex> publish(core->mu);
            Publish(*raw, std::move(o));
        });
    }
    core_->sounds.push_back(std::move(s));
    return Result::Ok;
}

Result System::CreateStream(const std::string& path, Mode mode, const CreateSoundInfo* info, Sound** sound) {
    if (!(mode & mode::CreateCompressed)) mode |= mode::CreateStream;
    return CreateSound(path, mode, info, sound);
}

Result System::CreateDspByType(DspType type, Dsp** dsp) {
    if (!dsp) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    auto data = std::make_unique<detail::DspData>();
    data->type = type;
    // The effect is built for the current rate and does not follow a later SetSoftwareFormat, so
    // set the rate first. Every type other than PitchShift gets a reverb.
    if (type == DspType::PitchShift) data->pitch = std::make_unique<PitchShifter>(core_->rate);
    else data->reverb = std::make_unique<Reverb>(core_->rate);
    core_->dsps.push_back(std::unique_ptr<Dsp>(new Dsp(core_.get(), std::move(data))));
    *dsp = core_->dsps.back().get();
    return Result::Ok;
}

Result System::CreateChannelGroup(const std::string& name, ChannelGroup** group) {
    if (!group) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    auto data = std::make_unique<detail::GroupData>();
    data->name = name;
    core_->groups.push_back(std::unique_ptr<ChannelGroup>(new ChannelGroup(core_.get(), std::move(data))));
    *group = core_->groups.back().get();
    (*group)->d_->self = *group;
    return Result::Ok;
}

Result System::GetMasterChannelGroup(ChannelGroup** group) {
    if (!group) return Result::ErrInvalidParam;
    *group = core_->master.get();
    return Result::Ok;
}

// Starts a sound on a free slot, or on the oldest one when all are busy. The caller's channel is
// cleared first, so a failed call leaves an empty handle.
Result System::PlaySound(Sound* sound, ChannelGroup* group, bool paused, Channel* channel) {
    if (channel) *channel = Channel{};
    if (!sound) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    detail::Core& c = *core_;
    if (!c.initialized) return Result::ErrUninitialized;
    detail::SoundData& s = *sound->d_;
    if (s.state == OpenState::Loading) return Result::ErrNotReady;
    if (s.state == OpenState::Error) return s.openResult;
    std::unique_ptr<Decoder> decoder;
    if (s.streamed) {
        // Each play of a streamed sound has its own decoder and so its own position. It is opened
        // before a slot is chosen, so a failed open does not cost another sound its channel.
        if (const Result r = Decoder::Open(s.path, s.compressed, c.CodecOrder(), decoder); r != Result::Ok) return r;
    }
    detail::ChannelSlot* slot = nullptr;
    for (auto& candidate : c.slots)
        if (!candidate.active) {
            slot = &candidate;
            break;
        }
    if (!slot) {
        // Every channel is busy: the oldest gives way; its handle now reads "stolen".
        slot = &*std::min_element(c.slots.begin(), c.slots.end(),
                                  [](const auto& a, const auto& b) { return a.started < b.started; });
        // Must be noted before the slot gets its new generation, or the old handle could not be
        // told that it was stolen.
        slot->stolenGeneration = slot->generation;
        c.EndChannel(*slot);
    }
    slot->active = true;
    // A new number for each play keeps handles from earlier plays of this slot from controlling
    // the new one.
    slot->generation = c.nextGeneration++;
    slot->started = ++c.startCounter;
    slot->sound = &s;
    // The master group is stored as null, so code that reads a slot must take null to mean master.
    slot->group = group && group != c.master.get() ? group->d_.get() : nullptr;
    slot->position = 0;
    slot->frequency = static_cast<float>(s.frequency);
    slot->volume = 1.0f;
    slot->paused = paused;
    slot->mute = false;
    slot->decoder = std::move(decoder);
    slot->window.clear();
    slot->windowStart = 0;
    slot->decoderEnded = false;
    // GetOpenState reads this count to report a streamed sound as Playing.
    ++s.playing;
    if (channel) {
        channel->core_ = core_;
        channel->slot_ = static_cast<int>(slot - c.slots.data());
        channel->generation_ = slot->generation;
    }
    return Result::Ok;
}

Result System::GetChannelsPlaying(int& playing) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    // Paused channels count too, because a slot stays active while paused.
    playing = static_cast<int>(std::count_if(core_->slots.begin(), core_->slots.end(), [](const auto& s) { return s.active; }));
    return Result::Ok;
}

}  // namespace mixer
