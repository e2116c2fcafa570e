/*
 * Opens sounds by name through the mixer, starts them on channel groups and retires them in
 * Update. A name becomes a path, then an engine sound wrapped in a Sound held in _sounds.
 * PlaySound adds a record to _playingSounds and a non-blocking open adds the sound to
 * _loadingSounds; Update drains both lists, so finish callbacks, auto release and async readiness
 * wait for it. Results pass through Check, which keeps the latest in _result and logs failures.
 * Until Init has run, the groups and effect units are null and calls that need them only log.
 */
#include "audio/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <istream>
#include <iterator>
#include <memory>
#include <vector>

#include "audio/EngineVersion.h"
#include "audio/AacConverterLibrary.h"
#include "audio/Sound.h"
#include "audio/VoiceEffects.h"
#include "log/Debugger.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "resources/ResourceManager.h"

namespace Base {
namespace {

constexpr int kVirtualChannels = 32;
constexpr uint32_t kPcmCodecPriority = 10000;
constexpr uint32_t kAacCodecPriority = 10001;
// Indexed in step with _groups, which GetChannelGroup indexes by GroupName value, so the order
// here has to follow the enum.
constexpr const char* kGroupNames[] = {"Effect", "Background", "Gaming", "SingMO", "SingMA", "SingVoice"};
constexpr std::string_view kPackagedPrefix = "file:///android_asset";

// A packaged file is named as a URL into the package, which the mixer cannot open as a path: its
// bytes are read out of the package and the mixer opens the sound from memory, so nothing is
// copied to disk. Null for a path that is not packaged, or a packaged file that cannot be read.
std::shared_ptr<const std::vector<uint8_t>> PackagedBytes(const std::string& path) {
    if (!path.starts_with(kPackagedPrefix)) return nullptr;
    // Undoes what GetSoundPath builds: prefix, then StreamingRootPath, then the relative path. For
    // prefix + root + "a.ogg", rest is root + "a.ogg" and the resource manager is asked for
    // "a.ogg". An empty file still gives a non-null result with zero bytes.
    std::string_view rest = std::string_view(path).substr(kPackagedPrefix.size());
    const std::string& root = ResourceManager::StreamingRootPath;
    if (!rest.starts_with(root)) return nullptr;
    auto stream = ResourceManager::GetStreamingFile(rest.substr(root.size()));
    if (!stream) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(*stream),
                                                        std::istreambuf_iterator<char>());
    if (stream->bad()) return nullptr;
    return bytes;
}

}  // namespace

// True means failure, so a getter can write `if (Check(...))` and fall back to its default.
bool SoundManager::ERRCHECK(mixer::Result result) {
    if (result == mixer::Result::Ok) return false;
    Debugger::Log(std::string(mixer::kErrorTag) + ":" + mixer::ErrorString(result), true);
    return true;
}

bool SoundManager::Check(mixer::Result result) {
    // Success is stored too, so _result holds the latest outcome and not the first error. It is
    // atomic because the position waiters started from PlaySound write their results into it as
    // well.
    _result.store(result);
    return ERRCHECK(result);
}

void SoundManager::Init() { Init(SoundOutputOptions{}); }

void SoundManager::Init(const SoundOutputOptions& options) {
    try {
        mixer::System* system = nullptr;
        Check(mixer::System::Create(&system));
        if (!system) return;
        _system = system;
        if (!CheckEngineVersion(*_system)) return;
        // The codecs for the voice recordings and ADTS streams; without their library, files in
        // other formats still open through the mixer's own decoders.
        try {
            const auto& plugins = AacConverterLibrary::Functions();
            Check(_system->RegisterCodec(plugins.PcmCodec(), nullptr, kPcmCodecPriority));
            Check(_system->RegisterCodec(plugins.AacCodec(), nullptr, kAacCodecPriority));
        } catch (const std::exception& e) {
            Debugger::LogException(e);
        }
        Check(_system->SetOutput(options.output));
        if (!options.file.empty()) Check(_system->SetOutputFile(options.file));
        Check(_system->Init(kVirtualChannels));
        if (options.framesPerUpdate > 0) Check(_system->SetUpdateFrames(options.framesPerUpdate));
        AddSystem(_system);

        // Each effect unit starts bypassed, so the groups play unchanged until a SetVoiceReverb,
        // SetVoicePitch or SetAccompanyPitch call switches one on.
        Check(_system->CreateDspByType(mixer::DspType::PitchShift, &_dspMAPitch));
        if (_dspMAPitch) Check(_dspMAPitch->SetBypass(true));
        Check(_system->CreateDspByType(mixer::DspType::PitchShift, &_dspMOPitch));
        if (_dspMOPitch) Check(_dspMOPitch->SetBypass(true));
        Check(_system->CreateDspByType(mixer::DspType::PitchShift, &_dspPitch));
        if (_dspPitch) Check(_dspPitch->SetBypass(true));
        Check(_system->CreateDspByType(mixer::DspType::Reverb, &_dspReverb));
        if (_dspReverb) Check(_dspReverb->SetBypass(true));

        for (size_t i = 0; i < _groups.size(); ++i) {
            mixer::ChannelGroup* group = nullptr;
            // A group that cannot be created leaves its slot null and the loop goes on; later
            // calls for that group are logged by Group and skipped.
            Check(_system->CreateChannelGroup(kGroupNames[i], &group));
            _groups[i] = group;
            if (!group) continue;
            // Added at the head in turn: the voice passes the pitch shifter first, the reverb last.
            if (i == static_cast<size_t>(GroupName::SingMO)) Check(group->AddDsp(mixer::ChannelGroup::kHead, _dspMOPitch));
            if (i == static_cast<size_t>(GroupName::SingMA)) Check(group->AddDsp(mixer::ChannelGroup::kHead, _dspMAPitch));
            if (i == static_cast<size_t>(GroupName::SingVoice)) {
                Check(group->AddDsp(mixer::ChannelGroup::kHead, _dspPitch));
                Check(group->AddDsp(mixer::ChannelGroup::kHead, _dspReverb));
            }
        }
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

void SoundManager::AddSystem(mixer::System* system) {
    // Null and duplicates are ignored. A system listed twice would be suspended twice by
    // SystemPause and closed and released twice by Release.
    if (system && std::find(_activeSystems.begin(), _activeSystems.end(), system) == _activeSystems.end())
        _activeSystems.push_back(system);
}

void SoundManager::RemoveSystem(mixer::System* system) { std::erase(_activeSystems, system); }

void SoundManager::SystemPause() {
    for (mixer::System* system : _activeSystems) Check(system->MixerSuspend());
}

void SoundManager::SystemResume() {
    for (mixer::System* system : _activeSystems) Check(system->MixerResume());
}

mixer::ChannelGroup* SoundManager::GetChannelGroup(GroupName group) const {
    // A negative value turns into a huge index in the unsigned cast, so this single upper bound
    // rejects both ends of the range.
    const auto index = static_cast<size_t>(group);
    return index < _groups.size() ? _groups[index] : nullptr;
}

// GetChannelGroup with a log line naming the calling operation. A missing group does not go
// through Check here, so _result keeps its earlier value.
mixer::ChannelGroup* SoundManager::Group(GroupName group, const char* operation) const {
    mixer::ChannelGroup* found = GetChannelGroup(group);
    if (!found)
        Debugger::LogError(std::string(operation) + ": no channel group " + std::to_string(static_cast<int>(group)));
    return found;
}

float SoundManager::GetGroupVolume(GroupName group) {
    float volume = 0;
    // The volume is reset to 0 when the engine call fails, so a value it may have partly written
    // never reaches the caller. The mute and paused getters do the same with false.
    if (mixer::ChannelGroup* g = Group(group, "GetGroupVolume"); g && Check(g->GetVolume(volume))) volume = 0;
    return volume;
}

void SoundManager::SetGroupVolume(GroupName group, float volume) {
    if (mixer::ChannelGroup* g = Group(group, "SetGroupVolume")) Check(g->SetVolume(volume));
}

bool SoundManager::GetGroupMute(GroupName group) {
    bool mute = false;
    if (mixer::ChannelGroup* g = Group(group, "GetGroupMute"); g && Check(g->GetMute(mute))) mute = false;
    return mute;
}

void SoundManager::SetGroupMute(GroupName group, bool mute) {
    if (mixer::ChannelGroup* g = Group(group, "SetGroupMute")) Check(g->SetMute(mute));
}

bool SoundManager::GetGroupPaused(GroupName group) {
    bool paused = false;
    if (mixer::ChannelGroup* g = Group(group, "GetGroupPaused"); g && Check(g->GetPaused(paused))) paused = false;
    return paused;
}

void SoundManager::SetGroupPaused(GroupName group, bool paused) {
    if (mixer::ChannelGroup* g = Group(group, "SetGroupPaused")) Check(g->SetPaused(paused));
}

void SoundManager::SetVoiceReverb(const ReverbParams* reverb) {
    if (!_dspReverb) {
        Check(mixer::Result::ErrUninitialized);
        return;
    }
    // The shared voice rules report through this lambda, so their results reach _result and the
    // log like those of direct engine calls.
    ApplyVoiceReverb(*_dspReverb, reverb, [this](mixer::Result result) { return Check(result); });
}

void SoundManager::SetVoicePitch(float pitch) {
    if (!_dspPitch) {
        Check(mixer::Result::ErrUninitialized);
        return;
    }
    ApplyVoicePitch(*_dspPitch, pitch, [this](mixer::Result result) { return Check(result); });
}

void SoundManager::SetAccompanyPitch(float pitch) {
    // Both units are needed, because the two accompaniment groups must shift by the same ratio;
    // with only one present nothing is changed.
    if (!_dspMOPitch || !_dspMAPitch) {
        Check(mixer::Result::ErrUninitialized);
        return;
    }
    // A ratio of 1.0005 differs from 1 by 0.0005 and bypasses both units, while 1.01 is applied.
    // NaN and infinity bypass too, so they are never sent as a ratio.
    if (!std::isfinite(pitch) || std::fabs(pitch - 1.0f) < 0.001f) {
        Check(_dspMOPitch->SetBypass(true));
        Check(_dspMAPitch->SetBypass(true));
        return;
    }
    for (mixer::Dsp* dsp : {_dspMOPitch, _dspMAPitch}) {
        Check(dsp->SetBypass(false));
        Check(dsp->SetParameterFloat(mixer::kPitchShiftRatio, pitch));
    }
}

std::shared_ptr<Sound> SoundManager::LoadSound(const std::string& name, SoundType type, bool extra, bool loop,
                                               bool accurateTime) {
    return Open(name, type, extra, loop, accurateTime, false);
}

std::shared_ptr<Sound> SoundManager::LoadSoundAsync(const std::string& name, SoundType type, bool extra, bool loop,
                                                    bool accurateTime) {
    return Open(name, type, extra, loop, accurateTime, true);
}

std::shared_ptr<Sound> SoundManager::Open(const std::string& name, SoundType type, bool extra, bool loop,
                                          bool accurateTime, bool async) {
    // Only the name is compared: type, loop and the other options of the new request are ignored.
    // A sound whose non-blocking open is still running also matches, so even LoadSound can return
    // one that is not ready yet. An entry whose engine sound was released does not match and is
    // opened afresh.
    if (auto it = _sounds.find(name); it != _sounds.end() && it->second->sound) return it->second;
    const std::string path = extra ? name : GetSoundPath(name);
    mixer::Mode mode = loop ? mixer::mode::LoopNormal : mixer::mode::LoopOff;
    if (accurateTime) mode |= mixer::mode::AccurateTime;
    if (async) mode |= mixer::mode::NonBlocking;
    mixer::Sound* engineSound = nullptr;
    if (!_system) {
        Check(mixer::Result::ErrUninitialized);
    } else if (path.empty()) {
        Check(mixer::Result::ErrFileNotFound);
    } else {
        mixer::CreateSoundInfo packaged;
        // With null bytes, info stays null and the mixer is given the path itself. Otherwise
        // OpenMemory and info have to be set together.
        packaged.memory = PackagedBytes(path);
        const mixer::CreateSoundInfo* info = nullptr;
        if (packaged.memory) {
            mode |= mixer::mode::OpenMemory;
            info = &packaged;
        }
        switch (type) {
            case SoundType::Samples: Check(_system->CreateSound(path, mode | mixer::mode::CreateSample, info, &engineSound)); break;
            case SoundType::Stream: Check(_system->CreateStream(path, mode, info, &engineSound)); break;
            case SoundType::Compressed:
                Check(_system->CreateStream(path, mode | mixer::mode::CreateCompressed, info, &engineSound));
                break;
            // An unknown type makes no engine call, so engineSound stays null and the load ends in
            // the failure branch below.
            default: break;
        }
    }
    if (!engineSound) {
        Debugger::Log((async ? "Load sound async " : "Load sound ") + path + " fail!", true);
        return nullptr;
    }
    std::shared_ptr<Sound> sound(new Sound(name, type, engineSound));
    // An entry still found here has a null engine sound, or the lookup at the top would have
    // returned it. This call therefore only takes it off the loading list before the new Sound
    // replaces it.
    if (auto it = _sounds.find(name); it != _sounds.end()) ReleaseSoundEntry(it->second);
    _sounds[name] = sound;
    // A non-blocking open may not have its format yet, so Init is left to the Update that finds it
    // open; a blocking one can be initialised at once.
    if (async) _loadingSounds.push_back(sound);
    else sound->Init();
    return sound;
}

mixer::Channel SoundManager::PlaySound(const std::string& name, GroupName group, FinishCallback onPlayFinish,
                                       uint32_t pos) {
    auto it = _sounds.find(name);
    if (it == _sounds.end()) {
        Debugger::Log("Play sound " + name + " fail! You need load it first.", true);
        return {};
    }
    std::shared_ptr<Sound> sound = it->second;
    mixer::Channel channel;
    if (!_system || !sound->sound) {
        Check(mixer::Result::ErrInvalidHandle);
    } else if (mixer::ChannelGroup* target = Group(group, "PlaySound")) {
        Check(_system->PlaySound(sound->sound, target, false, &channel));
    } else {
        Check(mixer::Result::ErrInvalidParam);
    }
    // Recorded even when the start failed and the channel is empty: Update sees no handle, counts
    // the record as finished and runs the callback. The record shares ownership, so the Sound
    // stays alive until then even if its name is unloaded.
    sound->playingchannles.push_back(channel);
    _playingSounds.push_back(PlayingSound{sound, channel, std::move(onPlayFinish)});
    if (pos != 0 && sound->sound) sound->SetPositionWhenPlaying(channel, pos, mixer::TimeUnit::Pcm, _result);
    return channel;
}

// Does nothing for a sound already released and off the loading list, so repeated calls are
// harmless. Records in _playingSounds are left for Update to retire.
void SoundManager::ReleaseSoundEntry(const std::shared_ptr<Sound>& sound) {
    std::erase(_loadingSounds, sound);
    if (sound->sound) sound->ReleaseEngineSound();
}

void SoundManager::UnloadSound(const std::string& name) {
    auto it = _sounds.find(name);
    if (it == _sounds.end()) return;
    // Ownership moves to this local before the entry is erased. Unload passes the sound's own name
    // by reference, so the Sound must outlive the erase and the release.
    std::shared_ptr<Sound> sound = std::move(it->second);
    _sounds.erase(it);
    ReleaseSoundEntry(sound);
}

void SoundManager::Unload(const Sound& sound) {
    auto it = _sounds.find(sound.name);
    // Compares identity, not just the name. If "a" was unloaded and loaded again while an old
    // record was still listed, that record's auto release finds a different object here and leaves
    // the new sound alone.
    if (it != _sounds.end() && it->second.get() == &sound) UnloadSound(sound.name);
}

void SoundManager::Update() {
    if (!_system) return;
    Check(_system->Update());

    // Finished records leave the list before any callback runs, so that a callback may play,
    // unload or release freely.
    std::vector<PlayingSound> finished;
    // Walks backwards so that erasing index i does not shift the entries still to be visited.
    // Callbacks therefore run newest first: with records 0, 1 and 2 where 0 and 2 have ended, 2 is
    // called before 0.
    for (size_t i = _playingSounds.size(); i-- > 0;) {
        PlayingSound& record = _playingSounds[i];
        bool playing = false;
        if (record.channel.HasHandle()) {
            const mixer::Result r = record.channel.IsPlaying(playing);
            // Losing the channel to another sound, or its handle going stale, is an ordinary way
            // for playback to end, so neither is logged nor stored; other results go through
            // Check.
            if (r == mixer::Result::ErrChannelStolen || r == mixer::Result::ErrInvalidHandle) playing = false;
            else Check(r);
        }
        if (playing) continue;
        finished.push_back(std::move(record));
        _playingSounds.erase(_playingSounds.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (PlayingSound& record : finished) {
        std::vector<mixer::Channel>& list = record.sound->playingchannles;
        auto at = std::find(list.begin(), list.end(), record.channel);
        const bool found = at != list.end();
        if (found) list.erase(at);
        // No callback runs for a channel that has already been taken out of the sound's list.
        if (found && record.onPlayFinish) record.onPlayFinish();
        // Tested after the callback, so a callback that plays the same sound again adds a channel
        // and keeps it loaded.
        if (record.sound->autoRelease && record.sound->playingchannles.empty()) Unload(*record.sound);
    }

    for (size_t i = _loadingSounds.size(); i-- > 0;) {
        // A copy, not a reference: the list entry is erased below while the sound is still in use.
        std::shared_ptr<Sound> sound = _loadingSounds[i];
        if (!sound->sound) {
            _loadingSounds.erase(_loadingSounds.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Starting from Loading means that a query which fails without writing the state keeps the
        // sound listed for the next Update.
        mixer::OpenState state = mixer::OpenState::Loading;
        mixer::Result openResult = mixer::Result::Ok;
        Check(sound->sound->GetOpenState(state, &openResult));
        if (state == mixer::OpenState::Loading) continue;
        _loadingSounds.erase(_loadingSounds.begin() + static_cast<std::ptrdiff_t>(i));
        if (state == mixer::OpenState::Error) {
            // A failed open never becomes ready: drop it so that a later load opens the file again.
            Check(openResult);
            Debugger::Log("Load sound async " + sound->name + " fail!", true);
            Unload(*sound);
            continue;
        }
        sound->Init();
    }
}

// Teardown runs from dependents to owners: sounds, then effects detached from their groups, the
// groups, the effect units and last the systems. Everything is cleared or set to null, which makes
// Update return early and lets Init start over.
void SoundManager::Release() {
    try {
        for (auto& [name, sound] : _sounds)
            if (sound->sound) sound->ReleaseEngineSound();
        _sounds.clear();
        // Drops the pending records without running their finish callbacks.
        _playingSounds.clear();
        _loadingSounds.clear();

        for (size_t i = 0; i < _groups.size(); ++i) {
            mixer::ChannelGroup* group = _groups[i];
            if (!group) continue;
            if (i == static_cast<size_t>(GroupName::SingVoice)) {
                Check(group->RemoveDsp(_dspPitch));
                Check(group->RemoveDsp(_dspReverb));
            } else if (i == static_cast<size_t>(GroupName::SingMA)) {
                Check(group->RemoveDsp(_dspMAPitch));
            } else if (i == static_cast<size_t>(GroupName::SingMO)) {
                Check(group->RemoveDsp(_dspMOPitch));
            }
            Check(group->Release());
            _groups[i] = nullptr;
        }
        for (mixer::Dsp** dsp : {&_dspMOPitch, &_dspMAPitch, &_dspPitch, &_dspReverb}) {
            if (*dsp) Check((*dsp)->Release());
            *dsp = nullptr;
        }
        // Closes and releases every registered system, not only the main one, so code that
        // releases its own system has to call RemoveSystem first.
        for (mixer::System* system : _activeSystems) {
            Check(system->Close());
            Check(system->Release());
        }
        _activeSystems.clear();
        _system = nullptr;
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

std::string SoundManager::GetSoundPath(const std::string& name) {
    bool isStreaming = false;
    const std::string path = ResourceManager::Instance().GetUnpackageResPath(name, isStreaming);
    // PackagedBytes recognises exactly this prefix and root, so the two functions must change
    // together.
    if (isStreaming) return std::string(kPackagedPrefix) + ResourceManager::StreamingRootPath + path;
    return path;
}

}  // namespace Base
