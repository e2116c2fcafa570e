// The registration of the sound manager's script face. Arguments that name no group, no way of
// opening or no number are refused as script errors here, before they reach the manager.
#include "lua/bindings/SoundBindings.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioTypes.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "base/Timer.h"
#include "base/TimerManager.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "platform/mixer/Channel.h"

namespace Zorv::Lua {
namespace {

using Base::GroupName;
using Base::ReverbParams;
using Base::Sound;
using Base::SoundManager;
using Base::SoundType;
using luabind::Class;
using SoundPtr = std::shared_ptr<Sound>;
using Callback = std::function<void()>;
using LoadedCallback = std::function<void(SoundPtr)>;

// ---- argument checks ----

GroupName Group(int group) {
    // The check comes before the cast, so later code never sees a GroupName outside the list.
    // GroupName::Num is the number of groups, not a group: 5 passes, while 6 and -1 are refused.
    if (group < 0 || group >= static_cast<int>(GroupName::Num))
        throw std::invalid_argument("no channel group " + std::to_string(group) + " (0 to 5)");
    return static_cast<GroupName>(group);
}

// Accepts Samples through Compressed, both included, so 2 passes and 3 is a script error.
SoundType Type(int type) {
    if (type < static_cast<int>(SoundType::Samples) || type > static_cast<int>(SoundType::Compressed))
        throw std::invalid_argument("no sound type " + std::to_string(type) + " (0 to 2)");
    return static_cast<SoundType>(type);
}

// Refuses NaN and both infinities but sets no range, so negative or large values go on to the
// manager. The what text starts the message, as in "volume must be a finite number".
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return value;
}

Callback Guarded(Callback callback, std::string what) {
    // An empty callback stays empty. Wrapping it would hide from the receiver that there is
    // nothing to call, and calling an empty std::function throws.
    if (!callback) return {};
    // The wrapper owns both the callback and its label, since it may run long after the caller's
    // arguments are gone. RunGuarded gets the label to name the call.
    return [callback = std::move(callback), what = std::move(what)] { RunGuarded(what, callback); };
}

// A sound opened by its file (extra) is named by a script path like any other: it must lie inside
// the persistent data folder, and the manager knows it by the resolved path.
std::string SoundName(const std::string& name, bool extra) {
    // Without extra the name passes through unchanged and no path is resolved.
    return extra ? LuaCallHostFunctions::ScriptPath(name) : name;
}

// ---- Base.SoundManager ----

SoundManager& Manager() { return SoundManager::Instance(); }

// This form has no extra flag, so the name is never treated as a file path.
SoundPtr Load2(SoundManager& m, const std::string& name, int type) { return m.LoadSound(name, Type(type)); }
// The shorter forms leave out the trailing arguments instead of filling them in, so LoadSound's
// own defaults apply. Both the name and the type are checked before the manager is called.
SoundPtr Load3(SoundManager& m, const std::string& name, int type, bool extra) {
    return m.LoadSound(SoundName(name, extra), Type(type), extra);
}
SoundPtr Load4(SoundManager& m, const std::string& name, int type, bool extra, bool loop) {
    return m.LoadSound(SoundName(name, extra), Type(type), extra, loop);
}
SoundPtr Load5(SoundManager& m, const std::string& name, int type, bool extra, bool loop, bool accurateTime) {
    return m.LoadSound(SoundName(name, extra), Type(type), extra, loop, accurateTime);
}

// Calls onLoaded once, from a frame timer: with the sound when it is ready, with nil when its open
// failed or the manager released it first. A sound that is ready at once still answers on a later
// frame, so that the script sees one order of events.
void WhenLoaded(SoundPtr sound, LoadedCallback onLoaded, const std::string& name) {
    // Without a callback no timer is started, and the script has to watch the sound's ready
    // property itself.
    if (!onLoaded) return;
    // The check must be able to remove its own timer, but the timer exists only after the check
    // has been handed over. This shared slot is filled afterwards and read from inside the check.
    // It holds a weak_ptr, so the check does not keep its own timer alive.
    auto self = std::make_shared<std::weak_ptr<Base::Timer>>();
    // The lambda is mutable because it gives up its share of the sound when it is done.
    auto check = [sound = std::move(sound), onLoaded = std::move(onLoaded), self, name]() mutable {
        // A sound that exists, still has its inner handle and is not ready has to be waited for. A
        // null sound, or one whose inner handle is gone, falls through and is reported as nil.
        if (sound && sound->sound && !sound->ready) return;  // still opening
        // The timer repeats, so it is removed before the callback runs; otherwise the next frame
        // could call onLoaded again.
        Base::TimerManager::Instance().RemoveTimer(self->lock());
        // A ready sound is moved into result, leaving the captured pointer empty. In the other
        // cases result is null, which the script receives as nil.
        SoundPtr result = sound && sound->ready ? std::move(sound) : nullptr;
        // After a failed open the captured pointer still holds the sound, so it is dropped here
        // and not kept until the lambda is destroyed.
        sound.reset();
        RunGuarded("LoadSoundAsync " + name, [&] { onLoaded(result); });
    };
    *self = Base::TimerManager::Instance().AddFarmeRepeatTimer(1, 1, std::move(check));
}

// The full form, which the shorter ones below call. It returns the sound at once, possibly before
// it is ready, and the callback brings it again later. The resolved name is used both for loading
// and for the callback's label, so the path is resolved only once.
SoundPtr LoadAsync(SoundManager& m, const std::string& name, int type, bool extra, bool loop, bool accurateTime,
                   LoadedCallback onLoaded) {
    const std::string opened = SoundName(name, extra);
    SoundPtr sound = m.LoadSoundAsync(opened, Type(type), extra, loop, accurateTime);
    WhenLoaded(sound, std::move(onLoaded), opened);
    return sound;
}
// The forms without a callback pass an empty one, for which WhenLoaded does nothing. Flags that a
// form does not take are false.
SoundPtr LoadAsync2(SoundManager& m, const std::string& name, int type) {
    return LoadAsync(m, name, type, false, false, false, {});
}
// Has as many script arguments as LoadAsync3 but takes a function where that one takes a boolean,
// so the type of the last argument has to tell the two apart.
SoundPtr LoadAsyncCb(SoundManager& m, const std::string& name, int type, LoadedCallback onLoaded) {
    return LoadAsync(m, name, type, false, false, false, std::move(onLoaded));
}
SoundPtr LoadAsync3(SoundManager& m, const std::string& name, int type, bool extra) {
    return LoadAsync(m, name, type, extra, false, false, {});
}
SoundPtr LoadAsync4(SoundManager& m, const std::string& name, int type, bool extra, bool loop) {
    return LoadAsync(m, name, type, extra, loop, false, {});
}
SoundPtr LoadAsync5(SoundManager& m, const std::string& name, int type, bool extra, bool loop, bool accurateTime) {
    return LoadAsync(m, name, type, extra, loop, accurateTime, {});
}

mixer::Channel Play2(SoundManager& m, const std::string& name, int group) { return m.PlaySound(name, Group(group)); }
// The finish callback is guarded under a label that holds the sound's name, so a sound called
// intro gives "play finish of intro".
mixer::Channel Play3(SoundManager& m, const std::string& name, int group, Callback onPlayFinish) {
    return m.PlaySound(name, Group(group), Guarded(std::move(onPlayFinish), "play finish of " + name));
}
// pos goes on to the manager as given, without conversion.
mixer::Channel Play4(SoundManager& m, const std::string& name, int group, Callback onPlayFinish, uint32_t pos) {
    return m.PlaySound(name, Group(group), Guarded(std::move(onPlayFinish), "play finish of " + name), pos);
}

float GetGroupVolume(SoundManager& m, int group) { return m.GetGroupVolume(Group(group)); }
// Both arguments are checked before the manager is called, so a bad group or volume leaves the
// volumes as they were.
void SetGroupVolume(SoundManager& m, int group, float volume) {
    m.SetGroupVolume(Group(group), Finite(volume, "volume"));
}
bool GetGroupMute(SoundManager& m, int group) { return m.GetGroupMute(Group(group)); }
void SetGroupMute(SoundManager& m, int group, bool mute) { m.SetGroupMute(Group(group), mute); }
bool GetGroupPaused(SoundManager& m, int group) { return m.GetGroupPaused(Group(group)); }
void SetGroupPaused(SoundManager& m, int group, bool paused) { m.SetGroupPaused(Group(group), paused); }
void SetVoiceReverb(SoundManager& m, const ReverbParams* reverb) { m.SetVoiceReverb(reverb); }
// A pitch that is NaN or infinite becomes a script error here; its range is not limited.
void SetVoicePitch(SoundManager& m, float pitch) { m.SetVoicePitch(Finite(pitch, "pitch")); }
void SetAccompanyPitch(SoundManager& m, float pitch) { m.SetAccompanyPitch(Finite(pitch, "pitch")); }

// ---- Base.Sound ----

void SoundPlay1(Sound& s, int group) { s.Play(Group(group)); }
// The label is built from s.name, which for a sound opened by its file is the resolved path, not
// the path the script wrote.
void SoundPlay2(Sound& s, int group, Callback onPlayFinish) {
    s.Play(Group(group), Guarded(std::move(onPlayFinish), "play finish of " + s.name));
}
void SoundPlay3(Sound& s, int group, Callback onPlayFinish, uint32_t pos) {
    s.Play(Group(group), Guarded(std::move(onPlayFinish), "play finish of " + s.name), pos);
}

// The byte array comes back filled, after the count: local n, bytes = sound:GetData(bytes, pos, len).
uint32_t GetData(Sound& s, luabind::InOut<std::vector<uint8_t>>& data, uint32_t pos, uint32_t len) {
    return s.GetData(data.value, pos, len);
}

// Changing the rate without a playing channel is the caller's index error.
void RequireChannel(const Sound& s, const char* operation) {
    // The message names the operation and the sound, as in "MusicSpeedUp: sound intro has no
    // playing channel". The callers run this check first, so the sound is not touched when it
    // throws.
    if (s.playingchannles.empty())
        throw std::out_of_range(std::string(operation) + ": sound " + s.name + " has no playing channel");
}
void SpeedUp(Sound& s) {
    RequireChannel(s, "MusicSpeedUp");
    s.MusicSpeedUp();
}
void SpeedDown(Sound& s) {
    RequireChannel(s, "MusicSpeedDown");
    s.MusicSpeedDown();
}

// ---- mixer.Channel: the handle of one play; a channel that ended reads as stopped ----

bool Gone(mixer::Result r) { return r == mixer::Result::ErrChannelStolen || r == mixer::Result::ErrInvalidHandle; }
// Turns a mixer result and the value read with it into what the script sees.
template <class V>
V Read(mixer::Result r, V value) {
    // A channel that has ended is an ordinary case, not an error, so it skips ERRCHECK and reads
    // as V{}: false for a flag, 0 for a position or volume.
    if (Gone(r)) return V{};
    // ERRCHECK returning true means that the call failed, and then the value is replaced by V{}
    // because it may not have been filled.
    return SoundManager::ERRCHECK(r) ? V{} : value;
}
void Write(mixer::Result r) {
    // Setting something on an ended channel quietly does nothing; other results go through
    // ERRCHECK.
    if (!Gone(r)) SoundManager::ERRCHECK(r);
}
bool ChannelIsPlaying(const mixer::Channel& c) {
    bool playing = false;
    // The result is stored before Read is called. In Read(c.IsPlaying(playing), playing) the order
    // of evaluation is not fixed, so the flag could be copied before it was filled. The other
    // channel getters follow the same pattern.
    const mixer::Result r = c.IsPlaying(playing);
    return Read(r, playing);
}
// Shared by both time getters, which differ only in the unit they ask for.
uint32_t ChannelPosition(const mixer::Channel& c, mixer::TimeUnit unit) {
    uint32_t position = 0;
    const mixer::Result r = c.GetPosition(position, unit);
    return Read(r, position);
}
float ChannelGetTime(const mixer::Channel& c) {
    // Converts milliseconds to seconds: 1500 becomes 1.5. The cast comes before the division, so
    // the fraction is kept. An ended channel gives 0.
    return static_cast<float>(ChannelPosition(c, mixer::TimeUnit::Ms)) / 1000.0f;
}
uint32_t ChannelGetTimeSamples(const mixer::Channel& c) { return ChannelPosition(c, mixer::TimeUnit::Pcm); }
bool ChannelGetPaused(const mixer::Channel& c) {
    bool paused = false;
    const mixer::Result r = c.GetPaused(paused);
    return Read(r, paused);
}
void ChannelSetPaused(mixer::Channel& c, bool paused) { Write(c.SetPaused(paused)); }
float ChannelGetVolume(const mixer::Channel& c) {
    float volume = 0;
    const mixer::Result r = c.GetVolume(volume);
    return Read(r, volume);
}
// Finite runs before SetVolume, so a bad number is a script error and the channel keeps its
// volume, whether or not it is still playing.
void ChannelSetVolume(mixer::Channel& c, float volume) { Write(c.SetVolume(Finite(volume, "volume"))); }
void ChannelStop(mixer::Channel& c) { Write(c.Stop()); }

// Binds the wrappers above and not the mixer's own methods, whose out parameters and result codes
// would otherwise be left to the script.
void RegisterChannel(luabind::Environment& env) {
    Class<mixer::Channel>(env, "mixer.Channel")
        .Method("IsPlaying", &ChannelIsPlaying)
        .Method("GetTime", &ChannelGetTime)
        .Method("GetTimeSamples", &ChannelGetTimeSamples)
        .Method("GetPaused", &ChannelGetPaused)
        .Method("SetPaused", &ChannelSetPaused)
        .Method("GetVolume", &ChannelGetVolume)
        .Method("SetVolume", &ChannelSetVolume)
        .Method("Stop", &ChannelStop);
}

// Scripts can start from the default values and set single properties, or pass thirteen floats at
// once. The constructor's float count equals the number of properties, so a new parameter has to
// be added in both lists.
void RegisterReverbParams(luabind::Environment& env) {
    Class<ReverbParams>(env, "Base.ReverbParams")
        .Constructor<>()
        .Constructor<float, float, float, float, float, float, float, float, float, float, float, float, float>()
        .Property("DecayTime", &ReverbParams::DecayTime)
        .Property("EarlyDelay", &ReverbParams::EarlyDelay)
        .Property("LateDelay", &ReverbParams::LateDelay)
        .Property("HFReference", &ReverbParams::HFReference)
        .Property("HFDecayRatio", &ReverbParams::HFDecayRatio)
        .Property("Diffusion", &ReverbParams::Diffusion)
        .Property("Density", &ReverbParams::Density)
        .Property("LowShelfFrequency", &ReverbParams::LowShelfFrequency)
        .Property("LowShelfGain", &ReverbParams::LowShelfGain)
        .Property("HighCut", &ReverbParams::HighCut)
        .Property("EarlyLateMix", &ReverbParams::EarlyLateMix)
        .Property("WetLevel", &ReverbParams::WetLevel)
        .Property("DryLevel", &ReverbParams::DryLevel);
}

// These numbers are written by hand and must agree with GroupName, which Group checks against. Num
// is visible to scripts as the count of groups, but Group refuses it as an argument.
constexpr std::initializer_list<std::pair<const char*, lua_Integer>> kGroups = {
    {"Effect", 0}, {"Background", 1}, {"Gaming", 2}, {"SingMO", 3}, {"SingMA", 4}, {"SingVoice", 5}, {"Num", 6}};
// Must agree with SoundType in the same way, since Type casts these numbers back to it.
constexpr std::initializer_list<std::pair<const char*, lua_Integer>> kTypes = {
    {"Samples", 0}, {"Stream", 1}, {"Compressed", 2}};

// Repeating a method name adds an overload. LoadSound and PlaySound differ in their number of
// arguments; LoadSoundAsync also has two forms of equal length. Its callback can follow the name
// and type directly or come last after all the flags, but not in between.
void RegisterManager(luabind::Environment& env) {
    Class<SoundManager>(env, "Base.SoundManager")
        .StaticProperty("Instance", &Manager)
        .Static("GetSoundPath", &SoundManager::GetSoundPath)
        .Method("LoadSound", &Load2)
        .Method("LoadSound", &Load3)
        .Method("LoadSound", &Load4)
        .Method("LoadSound", &Load5)
        .Method("LoadSoundAsync", &LoadAsync2)
        .Method("LoadSoundAsync", &LoadAsyncCb)
        .Method("LoadSoundAsync", &LoadAsync3)
        .Method("LoadSoundAsync", &LoadAsync4)
        .Method("LoadSoundAsync", &LoadAsync5)
        .Method("LoadSoundAsync", &LoadAsync)
        .Method("PlaySound", &Play2)
        .Method("PlaySound", &Play3)
        .Method("PlaySound", &Play4)
        .Method("UnloadSound", &SoundManager::UnloadSound)
        .Method("GetGroupVolume", &GetGroupVolume)
        .Method("SetGroupVolume", &SetGroupVolume)
        .Method("GetGroupMute", &GetGroupMute)
        .Method("SetGroupMute", &SetGroupMute)
        .Method("GetGroupPaused", &GetGroupPaused)
        .Method("SetGroupPaused", &SetGroupPaused)
        .Method("SetVoiceReverb", &SetVoiceReverb)
        .Method("SetVoicePitch", &SetVoicePitch)
        .Method("SetAccompanyPitch", &SetAccompanyPitch)
        .Enum("GroupName", kGroups)
        .Enum("SoundType", kTypes);
}

// Fields are read only except autoRelease: name is the manager's key and the format fields size
// every GetData copy, so a script writing them would unload the wrong sound or misread memory.
void RegisterSound(luabind::Environment& env) {
    // The plus sign turns each captureless lambda into a plain function pointer, a form with a
    // signature the binding can read. Property getters return by value, so playingchannles is a
    // snapshot that does not follow later plays. Methods come in pairs, without and with a channel
    // index, because default arguments are lost through a function pointer; the short form leaves
    // the index to Sound's own default.
    Class<Sound>(env, "Base.Sound")
        .Property("name", +[](const Sound& s) { return s.name; })
        .Property("type", +[](const Sound& s) { return static_cast<int>(s.type); })
        .Property("autoRelease", &Sound::autoRelease)
        .Property("ready", +[](const Sound& s) { return s.ready; })
        .Property("frequency", +[](const Sound& s) { return s.frequency; })
        .Property("channels", +[](const Sound& s) { return s.channels; })
        .Property("length", +[](const Sound& s) { return s.length; })
        .Property("samples", +[](const Sound& s) { return s.samples; })
        .Property("samplebits", +[](const Sound& s) { return s.samplebits; })
        .Property("samplebytes", +[](const Sound& s) { return s.samplebytes; })
        .Property("playingchannles", +[](const Sound& s) { return s.playingchannles; })
        .Property("released", +[](const Sound& s) { return s.sound == nullptr; })
        .Method("Play", &SoundPlay1)
        .Method("Play", &SoundPlay2)
        .Method("Play", &SoundPlay3)
        .Method("GetTime", +[](Sound& s) { return s.GetTime(); })
        .Method("GetTime", +[](Sound& s, int index) { return s.GetTime(index); })
        .Method("SetTime", +[](Sound& s, float time) { s.SetTime(time); })
        .Method("SetTime", +[](Sound& s, float time, int index) { s.SetTime(time, index); })
        .Method("GetTimeSamples", +[](Sound& s) { return s.GetTimeSamples(); })
        .Method("GetTimeSamples", +[](Sound& s, int index) { return s.GetTimeSamples(index); })
        .Method("SetTimeSamples", +[](Sound& s, uint32_t pos) { s.SetTimeSamples(pos); })
        .Method("SetTimeSamples", +[](Sound& s, uint32_t pos, int index) { s.SetTimeSamples(pos, index); })
        .Method("GetPlayScale", +[](Sound& s) { return s.GetPlayScale(); })
        .Method("GetPlayScale", +[](Sound& s, int index) { return s.GetPlayScale(index); })
        .Method("SetPlayScale", +[](Sound& s, float scale) { s.SetPlayScale(scale); })
        .Method("SetPlayScale", +[](Sound& s, float scale, int index) { s.SetPlayScale(scale, index); })
        .Method("GetPaused", +[](Sound& s) { return s.GetPaused(); })
        .Method("GetPaused", +[](Sound& s, int index) { return s.GetPaused(index); })
        .Method("SetPaused", +[](Sound& s, bool paused) { s.SetPaused(paused); })
        .Method("SetPaused", +[](Sound& s, bool paused, int index) { s.SetPaused(paused, index); })
        .Method("GetMute", +[](Sound& s) { return s.GetMute(); })
        .Method("GetMute", +[](Sound& s, int index) { return s.GetMute(index); })
        .Method("SetMute", +[](Sound& s, bool mute) { s.SetMute(mute); })
        .Method("SetMute", +[](Sound& s, bool mute, int index) { s.SetMute(mute, index); })
        .Method("GetIsPlaying", +[](Sound& s) { return s.GetIsPlaying(); })
        .Method("GetIsPlaying", +[](Sound& s, int index) { return s.GetIsPlaying(index); })
        .Method("Stop", +[](Sound& s) { s.Stop(); })
        .Method("Stop", +[](Sound& s, int index) { s.Stop(index); })
        .Method("GetData", &GetData)
        .Method("MusicSpeedUp", &SpeedUp)
        .Method("MusicSpeedDown", &SpeedDown)
        .Method("Dispose", +[](Sound& s) { s.Dispose(); });
}

}  // namespace

// Scripts may use these classes only after the whole function has run, since the enum shortcuts
// are made last.
void RegisterSoundApi(luabind::Environment& env) {
    RegisterChannel(env);
    RegisterReverbParams(env);
    RegisterManager(env);
    RegisterSound(env);
    // The enums are registered inside Base.SoundManager, and this makes them reachable directly
    // under Base too. It has to follow RegisterManager, which creates them. Both names refer to
    // the same table, so the values cannot drift apart.
    env.DoString("Base.GroupName = Base.SoundManager.GroupName; Base.SoundType = Base.SoundManager.SoundType",
                 "sound api");
}

void InstallSoundBindings() {
    // The static is initialised on the first call only, so the setup is added once however often
    // this is called.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterSoundApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
