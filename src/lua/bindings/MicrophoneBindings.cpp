// The registration of the microphone recorder, the sound-effect player, the song scanner and the
// song records for scripts.
#include "lua/bindings/MicrophoneBindings.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AndroidAudioCenter.h"
#include "audio/AudioTypes.h"
#include "audio/MicRecorder.h"
#include "audio/ScanSongThread.h"
#include "audio/SongData.h"
#include "base/TimerManager.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "resources/GoogleObbPath.h"

namespace Zorv::Lua {
namespace {

namespace fs = std::filesystem;
using Base::MicRecorder;
using luabind::Class;
using BoolCallback = std::function<void(bool)>;
using StartCallback = std::function<void(int, int)>;
using DataCallback = std::function<void(luabind::ByteArray, int)>;
using Callback = std::function<void()>;

// ---- MicRecorder ----

// The script's data listener stays on the main thread; the worker knows only its number, so no
// script function is copied or freed on the worker. Main thread only.
struct ScriptListener {
    // Identifies the current recording. StartRecord and StopRecord both raise it, so a number
    // captured by an older callback no longer matches.
    uint64_t generation = 0;
    // Empty when the script gave no listener, and after a stop or an error of the current
    // recording.
    DataCallback onGetData;
};
// One listener serves the whole process, as there is one recorder instance. It is created on first
// use.
ScriptListener& Listener() {
    static ScriptListener listener;
    return listener;
}

// Runs from the one-frame timer that StartRecord sets up for each piece.
void Deliver(uint64_t generation, std::shared_ptr<std::vector<uint8_t>> bytes) {
    ScriptListener& l = Listener();
    // Drops pieces that outlived their recording. If a piece was queued under generation 3 and
    // StopRecord has since raised the number to 4, 3 does not match and the script gets nothing.
    if (l.generation != generation || !l.onGetData) return;
    // Must be read before the bytes are moved out in the next statement; afterwards the vector's
    // size would no longer be that of the piece.
    const int length = static_cast<int>(bytes->size());
    RunWhileScriptsRun("MicRecorder onGetData", [&] { l.onGetData(luabind::ByteArray{std::move(*bytes)}, length); });
}

// Prepares the listener first and starts the recorder last, so a piece or an error that comes
// right away already finds the matching generation and callback in place.
void StartRecord(MicRecorder& mic, StartCallback onMicStart, DataCallback onGetData, Callback onError) {
    if (mic.IsRecording()) return;  // ignored, as the recorder ignores it: the listener stays
    ScriptListener& l = Listener();
    // Starting raises the number as well as stopping, so pieces left from a recording that ended
    // without StopRecord are dropped too.
    const uint64_t generation = ++l.generation;
    l.onGetData = std::move(onGetData);
    MicRecorder::MicStartCallback start;
    // Left empty when the script gave no function, so the recorder receives an empty callback. A
    // wrapper around an empty std::function would throw when called.
    if (onMicStart)
        start = [onMicStart = std::move(onMicStart)](int rate, int channels) {
            RunWhileScriptsRun("MicRecorder onMicStart", [&] { onMicStart(rate, channels); });
        };
    // Set even without a script handler, because an error also has to drop the data listener.
    MicRecorder::ErrorCallback error = [onError = std::move(onError), generation] {
        // The comparison keeps a late error of an earlier recording from removing the listener of
        // the one that replaced it.
        if (Listener().generation == generation) Listener().onGetData = nullptr;
        if (onError) RunWhileScriptsRun("MicRecorder onError", onError);
    };
    // Captures the generation number alone. The bytes are copied here because the pointer belongs
    // to the recorder and the timer runs after this call has returned.
    MicRecorder::RecordDataCallback data = [generation](const uint8_t* bytes, int length) {
        // Shared ownership means that copying the timer's lambda copies a pointer and not the
        // audio data. The range is bytes to bytes + length, so length must not be negative.
        auto copy = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
        Base::TimerManager::Instance().AddFarmeTimer(1, [generation, copy] { Deliver(generation, copy); });
    };
    mic.StartRecord(std::move(start), std::move(data), std::move(error));
}
// The three-argument form for scripts. The empty error callback still clears the listener, as
// StartRecord wraps it regardless.
void StartRecord2(MicRecorder& mic, StartCallback onMicStart, DataCallback onGetData) {
    StartRecord(mic, std::move(onMicStart), std::move(onGetData), {});
}

void StopRecord(MicRecorder& mic) {
    // Without a running recording nothing changes, not even the generation.
    if (!mic.IsRecording()) return;
    ScriptListener& l = Listener();
    // Raised before the recorder is stopped, so pieces handed over while it is stopping already
    // carry an outdated number.
    ++l.generation;
    l.onGetData = nullptr;
    mic.StopRecord();
}

void AuthMicrophone(MicRecorder& mic, BoolCallback callback) {
    // An empty callback is passed on as empty instead of being wrapped, for the same reason as
    // onMicStart above.
    if (!callback) {
        mic.AuthMicrophone({});
        return;
    }
    mic.AuthMicrophone([callback = std::move(callback)](bool granted) {
        RunWhileScriptsRun("MicRecorder AuthMicrophone", [&] { callback(granted); });
    });
}

// Refuses NaN and the infinities and names the argument in the error. It sets no range: -1 or 50
// passes through unchanged.
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return value;
}

// These numbers are written by hand, while the global table below casts the enum values. The two
// agree as long as the enum keeps 0, 1 and 2. The spelling Inactve is the key scripts have to use.
constexpr std::initializer_list<std::pair<const char*, lua_Integer>> kStates = {
    {"Unknown", 0}, {"Inactve", 1}, {"Active", 2}};

// The permission states also as the global MicrophoneState (MicrophoneState.Active), read only.
struct MicrophoneStateNames {};

int State(Base::MicrophoneState state) { return static_cast<int>(state); }

void RegisterMicRecorder(luabind::Environment& env) {
    // StartRecord has a four-argument and a three-argument form under one name. Volume and pitch
    // pass through Finite before they reach the recorder; the reverb parameters are handed on as a
    // pointer without a check here.
    Class<MicRecorder>(env, "MicRecorder")
        .StaticProperty("Instance", +[]() -> MicRecorder& { return MicRecorder::Instance(); })
        .Method("AuthMicrophone", &AuthMicrophone)
        .Method("OnGetMicrophonePermission", +[](MicRecorder& m, bool granted) { m.OnGetMicrophonePermission(granted); })
        .Method("StartRecord", &StartRecord)
        .Method("StartRecord", &StartRecord2)
        .Method("StopRecord", &StopRecord)
        .Method("OnApplicationPause", +[](MicRecorder& m, bool pause) { m.OnApplicationPause(pause); })
        .Property("MicrophoneDelay", +[](const MicRecorder& m) { return m.MicrophoneDelay(); })
        .Property("PlaybackDelay", +[](const MicRecorder& m) { return m.PlaybackDelay(); })
        .Property("microphonestate", +[](const MicRecorder& m) { return static_cast<int>(m.microphonestate()); })
        .Method("TurnOnPlayback", +[](MicRecorder& m) { m.TurnOnPlayback(); })
        .Method("TurnOffPlayback", +[](MicRecorder& m) { m.TurnOffPlayback(); })
        .Method("HeadSetIn", +[](MicRecorder& m) { m.HeadSetIn(); })
        .Method("HeadSetOut", +[](MicRecorder& m) { m.HeadSetOut(); })
        .Method("SetPlaybackVolume", +[](MicRecorder& m, float v) { m.SetPlaybackVolume(Finite(v, "volume")); })
        .Method("SetPlaybackReverb", +[](MicRecorder& m, const Base::ReverbParams* r) { m.SetPlaybackReverb(r); })
        .Method("SetPlaybackPitch", +[](MicRecorder& m, float p) { m.SetPlaybackPitch(Finite(p, "pitch")); })
        .Method("SetPlaybackState", +[](MicRecorder& m) { m.SetPlaybackState(); })
        .Enum("MicrophoneState", kStates);
    // Each name has a getter and no setter, and the getter yields the enum value as an integer,
    // comparable with the recorder's microphonestate property.
    Class<MicrophoneStateNames>(env, "MicrophoneState")
        .StaticProperty("Unknown", +[] { return State(Base::MicrophoneState::Unknown); })
        .StaticProperty("Inactve", +[] { return State(Base::MicrophoneState::Inactve); })
        .StaticProperty("Active", +[] { return State(Base::MicrophoneState::Active); });
}

// ---- AndroidAudioCenter ----

void RegisterAudioCenter(luabind::Environment& env) {
    // The class described is DeviceSoundEffectPlayer, but scripts see it under the name
    // AndroidAudioCenter. PlaySound has its own lambda for the finite check on the volume.
    Class<DeviceSoundEffectPlayer>(env, "AndroidAudioCenter")
        .Static("LoadSound", &AndroidAudioCenter::LoadSound)
        .Static("LoadAssetSound", &AndroidAudioCenter::LoadAssetSound)
        .Static("PlaySound", +[](int id, float volume) { AndroidAudioCenter::PlaySound(id, Finite(volume, "volume")); })
        .Static("UnloadSound", &AndroidAudioCenter::UnloadSound);
}

// ---- ScanSongThread ----

bool Inside(const fs::path& full, const fs::path& root) {
    // Compares whole path components, not characters. With the root /data/music, the path
    // /data/music2/a fails at music against music2, although it begins with the same text. The
    // root itself counts as inside.
    auto r = root.begin();
    auto f = full.begin();
    for (; r != root.end(); ++r, ++f) {
        // A root with a trailing slash ends in an empty component, which would match nothing in
        // the other path.
        if (r->empty()) continue;
        // The end check comes first: a path shorter than the root, such as /data against
        // /data/music, has no component left to compare.
        if (f == full.end() || *r != *f) return false;
    }
    return true;
}

// A folder inside the external storage folder as it is, anything else through the data folder's
// confinement (which refuses what lies outside).
std::string ScanFolder(const std::string& folder) {
    const std::string external = GoogleObbPath::GetExtSDPath();
    // The external folder is considered when it is known and the script gave an absolute path. A
    // name with an embedded zero byte is excluded because system calls would cut it there and open
    // a different path from the one compared.
    if (!external.empty() && fs::path(folder).is_absolute() && folder.find('\0') == std::string::npos) {
        std::error_code ec, rootError;
        // Both paths are resolved, so ".." and symbolic links are gone before the comparison. With
        // the root /ext/app, /ext/app/../other becomes /ext/other and is not inside.
        // weakly_canonical also accepts a path whose last parts do not exist.
        const fs::path full = fs::weakly_canonical(folder, ec);
        const fs::path root = fs::weakly_canonical(external, rootError);
        // Returns the resolved path, the one that was compared, and not the script's own text. If
        // either path could not be resolved, the data folder rule below decides.
        if (!ec && !rootError && Inside(full, root)) return full.string();
    }
    return LuaCallHostFunctions::ScriptPath(folder);
}

void ScanStart(ScanSongThread& scan, const std::vector<std::string>& folders, bool only60s, bool only100k) {
    std::vector<std::string> checked;
    checked.reserve(folders.size());
    // Every folder is checked before Start is called, so an exception for one of them means that
    // no scan begins, not even for the folders before it.
    for (const std::string& f : folders) checked.push_back(ScanFolder(f));
    scan.Start(checked, only60s, only100k);
}

void RegisterScanSongThread(luabind::Environment& env) {
    // Scripts create their own scanner and drive it: Start, then polling GetProgress and
    // GetScanCount, then GetResult or Stop.
    Class<ScanSongThread>(env, "ScanSongThread")
        .Constructor<>()
        .Method("Start", &ScanStart)
        .Method("GetProgress", +[](ScanSongThread& s) { return s.GetProgress(); })
        .Method("GetScanCount", +[](const ScanSongThread& s) { return s.GetScanCount(); })
        .Method("GetResult", +[](const ScanSongThread& s) { return s.GetResult(); })
        .Method("Stop", +[](ScanSongThread& s) { s.Stop(); });
}

// ---- SongData ----

using Grid = std::vector<std::vector<int32_t>>;

// Copies the fixed-size counts into nested vectors, the form in which the binding passes lists to
// scripts.
Grid ToGrid(const SongData::Counts& counts) {
    Grid g;
    for (const auto& row : counts) g.emplace_back(row.begin(), row.end());
    return g;
}

// Turns a script's nested list back into the fixed array and throws unless the shape fits exactly.
// Four rows of 3, 3, 2 and 3 numbers are refused at the third row; missing numbers are not filled
// with zeros.
SongData::Counts FromGrid(const Grid& g, const char* what) {
    SongData::Counts counts{};
    if (g.size() != counts.size()) throw std::invalid_argument(std::string(what) + " holds 4 rows of 3 integers");
    for (size_t i = 0; i < counts.size(); ++i) {
        if (g[i].size() != counts[i].size())
            throw std::invalid_argument(std::string(what) + " holds 4 rows of 3 integers");
        // The target row has a fixed size, so this copy relies on the length check just above.
        std::copy(g[i].begin(), g[i].end(), counts[i].begin());
    }
    return counts;
}

using SongList = std::vector<std::shared_ptr<SongData>>;

void RegisterSongData(luabind::Environment& env) {
    // notes and diffs are read as copies, so a script that changes one number must assign the
    // whole grid back. FromGrid throws before the assignment, and a badly shaped grid therefore
    // leaves the song as it was. The two shared lists are also returned by value, but their
    // entries are shared pointers, so a change to a song in them reaches the song itself.
    Class<SongData>(env, "SongData")
        .Constructor<>()
        .Property("id", &SongData::id)
        .Property("name", &SongData::name)
        .Property("length", &SongData::length)
        .Property("bpm", &SongData::bpm)
        .Property("prebeat", &SongData::prebeat)
        .Property("showtimeCnt", &SongData::showtimeCnt)
        .Property("preview_begin", &SongData::preview_begin)
        .Property("preview_end", &SongData::preview_end)
        .Property("notes", +[](const SongData& s) { return ToGrid(s.notes); },
                  +[](SongData& s, Grid g) { s.notes = FromGrid(g, "notes"); })
        .Property("diffs", +[](const SongData& s) { return ToGrid(s.diffs); },
                  +[](SongData& s, Grid g) { s.diffs = FromGrid(g, "diffs"); })
        .StaticProperty("m_SongList", +[] { return SongData::m_SongList; },
                        +[](SongList list) { SongData::m_SongList = std::move(list); })
        .StaticProperty("m_KSongList", +[] { return SongData::m_KSongList; },
                        +[](SongList list) { SongData::m_KSongList = std::move(list); })
        .Static("GetSongData", &SongData::GetSongData);
}

}  // namespace

// The single setup for all four groups; a new group has to be added here to reach scripts.
void RegisterMicrophoneApi(luabind::Environment& env) {
    RegisterMicRecorder(env);
    RegisterAudioCenter(env);
    RegisterScanSongThread(env);
    RegisterSongData(env);
}

void InstallMicrophoneBindings() {
    // The static's initialiser runs once, so the setup is queued a single time.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterMicrophoneApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
