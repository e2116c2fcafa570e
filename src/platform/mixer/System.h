#pragma once
// The mixer's system: owns sounds, channel groups (below one master group), effect units, a fixed
// pool of virtual channels and one output. Real-time outputs (the audio device, the null output)
// mix on a thread of their own; non-real-time outputs (the WAV writer, the silent writer) mix
// inside Update, exactly the frames of the elapsed update step or the set frame count. Channels
// advance by the frames really mixed. All calls are thread-safe (one lock per system).
//
// Life: Create -> Set* (output, format, files) -> Init -> Update every frame -> Close -> Release.
// Objects handed out as pointers (Sound, ChannelGroup, Dsp) live until their Release or the
// system's Release; Channel handles outlive everything.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mixer/Channel.h"
#include "platform/mixer/MixerTypes.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/Plugins.h"

namespace mixer {
namespace detail { struct Core; }
class ChannelGroup;
class Dsp;
class Sound;

class System {
public:
    static Result Create(System** out);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    Result GetVersion(uint32_t& version) const;

    // Before Init.
    Result SetOutput(OutputType type);
    Result GetOutput(OutputType& type) const;
    Result SetOutputFile(const std::string& path);  // for OutputType::WavWriter
    Result SetSoftwareFormat(int sampleRate);        // output is always stereo float
    Result Init(int maxChannels);
    // extraDriverData goes to an output plug-in's init (Plugins.h); other outputs ignore it.
    Result Init(int maxChannels, const void* extraDriverData);

    Result GetSoftwareFormat(int& sampleRate) const;
    // Non-real-time outputs: frames mixed per Update; 0 (the default) mixes the time that passed
    // on the engine clock since the previous Update.
    Result SetUpdateFrames(uint32_t frames);
    Result Update();
    Result MixerSuspend();
    Result MixerResume();
    // Stops the output, recording and every channel; sounds, groups and units stay until Release.
    // An output that writes a file reports here whether it could finish it.
    Result Close();
    // Closes and frees the system with everything it owns. `this` is gone afterwards.
    Result Release();

    // Codec plug-ins, kept in ascending priority. handle (optional) receives an id for GetCodec.
    Result RegisterCodec(const CodecDescription* description, uint32_t* handle, uint32_t priority);
    Result GetNumCodecs(int& count) const;
    Result GetCodec(int index, const CodecDescription*& description, uint32_t& priority) const;
    // Output plug-ins (Plugins.h), before Init. SetOutputPlugin makes a registered one the output
    // (OutputType::Plugin); its blocks are mixed by Update at the software format's rate.
    Result RegisterOutput(const OutputDescription* description, uint32_t* handle);
    Result SetOutputPlugin(uint32_t handle);

    Result CreateSound(const std::string& path, Mode mode, const CreateSoundInfo* info, Sound** sound);
    // CreateSound with mode::CreateStream added (unless CreateCompressed is given).
    Result CreateStream(const std::string& path, Mode mode, const CreateSoundInfo* info, Sound** sound);
    Result CreateDspByType(DspType type, Dsp** dsp);
    Result CreateChannelGroup(const std::string& name, ChannelGroup** group);
    Result GetMasterChannelGroup(ChannelGroup** group);
    // group null plays on the master group. When every channel is busy the oldest is stolen.
    Result PlaySound(Sound* sound, ChannelGroup* group, bool paused, Channel* channel);
    Result GetChannelsPlaying(int& playing) const;

    // Recording drivers: the machine's capture devices unless SetRecordSource says otherwise
    // (RecordSource.h: a WAV file played in as a microphone, or none). Not while recording.
    Result SetRecordSource(const RecordSource& source);
    Result GetRecordNumDrivers(int& count) const;
    Result GetRecordDriverInfo(int id, std::string& name, int& sampleRate, int& channels) const;
    Result RecordStart(int id, Sound* sound, bool loop);
    Result GetRecordPosition(int id, uint32_t& position) const;  // frames into the record sound
    Result IsRecording(int id, bool& recording) const;
    Result RecordStop(int id);

private:
    System();
    std::shared_ptr<detail::Core> core_;
};

}  // namespace mixer
