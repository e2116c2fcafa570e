// The registration of the AAC encoder, the AAC file recorder and the song encoder for scripts.
#include "lua/bindings/AacBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AACFileRecorder.h"
#include "audio/AudioEncoder.h"
#include "audio/AudioTypes.h"
#include "audio/SingSongEncoder.h"
#include "base/TimerManager.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

using Base::AACFileRecorder;
using Base::AudioEncoder;
using Base::ReverbParams;
using Base::SingSongEncoder;
using luabind::Class;
using EncodeCallback = std::function<void(luabind::ByteArray, int)>;
using Callback = std::function<void()>;

// The largest ring a script may ask for; rings are rounded up to a power of two.
constexpr uint32_t kMaxRingBytes = 1u << 26;

// Script arithmetic such as 0/0 yields NaN, so each float is tested here before it reaches the
// audio code. The value is returned unchanged, which lets the check sit inside an argument list.
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return value;
}

// ---- AudioEncoder ----

// The scripts' callbacks of every started encoder, by number. Main thread only: the worker knows
// only the number, so no script function is copied or freed on it.
struct ScriptCallbacks {
    EncodeCallback onencode;
    Callback onfinish;
};
// Start adds an entry and DeliverFinish removes it. In between, the map keeps the script functions
// alive, independently of the encoder object the script holds.
std::map<uint64_t, ScriptCallbacks>& Callbacks() {
    static std::map<uint64_t, ScriptCallbacks> callbacks;
    return callbacks;
}

void DeliverFrame(uint64_t id, const std::shared_ptr<std::vector<uint8_t>>& frame) {
    auto it = Callbacks().find(id);
    // A frame is dropped when its number has no entry, as after the finish was delivered, or when
    // the script gave no frame callback.
    if (it == Callbacks().end() || !it->second.onencode) return;
    // Works on a copy, so the function stays alive for the whole call even if its map entry goes
    // away meanwhile.
    const EncodeCallback onencode = it->second.onencode;
    const int length = static_cast<int>(frame->size());
    RunWhileScriptsRun("AudioEncoder onencode", [&] { onencode(luabind::ByteArray{*frame}, length); });
}

void DeliverFinish(uint64_t id) {
    auto it = Callbacks().find(id);
    if (it == Callbacks().end()) return;
    // Takes the callback out and erases the entry before calling it. A second finish for the same
    // number then finds nothing, and the script may start another encoder from inside onfinish
    // while the map is already in its final state.
    const Callback onfinish = std::move(it->second.onfinish);
    Callbacks().erase(it);
    if (onfinish) RunWhileScriptsRun("AudioEncoder onfinish", onfinish);
}

// What scripts hold: the encoder, and the number its callbacks go by.
class ScriptAudioEncoder {
public:
    ScriptAudioEncoder(int sampleRate, int channels, int quality, uint32_t bufferSize) {
        if (sampleRate <= 0 || channels < 1 || channels > 6)
            throw std::invalid_argument("AudioEncoder: a sample rate above 0 and 1 to 6 channels");
        // The limit itself is accepted: 67108864 bytes pass, 67108865 throw. The checks come
        // before the encoder is built, so bad arguments create nothing.
        if (bufferSize == 0 || bufferSize > kMaxRingBytes)
            throw std::invalid_argument("AudioEncoder: a buffer of 1 to " + std::to_string(kMaxRingBytes) + " bytes");
        encoder_ = std::make_unique<AudioEncoder>(sampleRate, channels, quality, bufferSize);
    }

    void Start(EncodeCallback onencode, Callback onfinish) {
        if (id_ != 0) return;  // one recording per encoder
        static uint64_t next = 0;
        // Numbers begin at 1, which leaves 0 in id_ to mean "not started". They are not reused, so
        // a late delivery cannot reach the callbacks of another encoder.
        const uint64_t id = ++next;
        encoder_->Start(
            [id](const uint8_t* frame, int bytes) {
                // The frame is copied at once because its delivery is put off by a timer, and the
                // encoder's pointer need not stay good until then. The shared pointer lets the
                // timer's closure be copied without copying the bytes again.
                auto copy = std::make_shared<std::vector<uint8_t>>(frame, frame + bytes);
                Base::TimerManager::Instance().AddFarmeTimer(1, [id, copy] { DeliverFrame(id, copy); });
            },
            [id] { Base::TimerManager::Instance().AddFarmeTimer(1, [id] { DeliverFinish(id); }); });
        // Set only after Start has returned: if it throws, id_ stays 0, no callbacks are left in
        // the map, and the script can try again. Frames encoded before the next line runs are not
        // lost, since they wait in main-thread timers until the entry exists.
        id_ = id;
        Callbacks()[id] = ScriptCallbacks{std::move(onencode), std::move(onfinish)};
    }
    void EncodeBuffer(const std::vector<uint8_t>& bytes, int length) {
        // Clamps the script's length to the array: for 4096 bytes, -5 becomes 0 and 5000 becomes
        // 4096. Comparing in 64 bits keeps the array size from wrapping.
        const auto n = static_cast<uint32_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(bytes.size())));
        encoder_->EncodeBuffer(bytes.data(), n);
    }
    void Stop() { encoder_->Stop(); }
    int SamplePerFrame() const { return encoder_->SamplePerFrame(); }
    bool IsBusy() const { return encoder_->IsBusy(); }

private:
    std::unique_ptr<AudioEncoder> encoder_;
    uint64_t id_ = 0;
};

void RegisterAudioEncoder(luabind::Environment& env) {
    // The one-argument Start passes an empty finish callback; DeliverFinish still removes the
    // entry for it and merely skips the call.
    Class<ScriptAudioEncoder>(env, "AudioEncoder")
        .Constructor<int, int, int, uint32_t>()
        .Method("Start", &ScriptAudioEncoder::Start)
        .Method("Start", +[](ScriptAudioEncoder& e, EncodeCallback onencode) { e.Start(std::move(onencode), {}); })
        .Method("EncodeBuffer", &ScriptAudioEncoder::EncodeBuffer)
        .Method("EncodeBuffer", +[](ScriptAudioEncoder& e, const std::vector<uint8_t>& bytes) {
            // Without the cap, a size beyond the int range could turn negative and be clamped to
            // zero bytes.
            e.EncodeBuffer(bytes, static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)));
        })
        .Method("Stop", &ScriptAudioEncoder::Stop)
        .Property("SamplePerFrame", +[](const ScriptAudioEncoder& e) { return e.SamplePerFrame(); })
        .Property("IsBusy", +[](const ScriptAudioEncoder& e) { return e.IsBusy(); });
}

// ---- AACFileRecorder ----

void RegisterFileRecorder(luabind::Environment& env) {
    // No constructor is registered: scripts share the one recorder returned by Instance.
    Class<AACFileRecorder>(env, "AACFileRecorder")
        .StaticProperty("Instance", +[]() -> AACFileRecorder& { return AACFileRecorder::Instance(); })
        .Method("StartRecord", +[](AACFileRecorder& r, const std::string& path, float seconds) {
            // Both arguments are evaluated before StartRecord is entered, so a duration that is
            // not finite starts no recording.
            r.StartRecord(LuaCallHostFunctions::ScriptPath(path), Finite(seconds, "seconds"));
        })
        .Method("StopRecord", +[](AACFileRecorder& r) { r.StopRecord(); })
        .Property("IsWorking", +[](const AACFileRecorder& r) { return r.IsWorking(); });
}

// ---- SingSongEncoder ----

// What scripts create: the encoder, with every path confined first.
class ScriptSongEncoder {
public:
    // The checks run while the arguments are evaluated, so a throw leaves no encoder behind. That
    // order is unspecified in C++: with several bad arguments, which one gets reported is not
    // fixed.
    ScriptSongEncoder(const std::string& accompanyPath, float accompanyVolume, float accompanyPitch,
                      const std::string& voicePath, float voiceVolume, const ReverbParams* reverb, float voicePitch,
                      int32_t voiceDelayMs, const std::string& outputPath, int quality, int sampleRate, int channels)
        : encoder_(std::make_unique<SingSongEncoder>(
              LuaCallHostFunctions::ScriptPath(accompanyPath), Finite(accompanyVolume, "volume"),
              Finite(accompanyPitch, "pitch"), LuaCallHostFunctions::ScriptPath(voicePath), Finite(voiceVolume, "volume"),
              reverb, Finite(voicePitch, "pitch"), voiceDelayMs, LuaCallHostFunctions::ScriptPath(outputPath), quality,
              sampleRate, channels)) {}
    const SingSongEncoder& Encoder() const { return *encoder_; }

private:
    std::unique_ptr<SingSongEncoder> encoder_;
};

void RegisterSongEncoder(luabind::Environment& env) {
    // Scripts construct the encoder and then poll it; there is no callback, start or stop on this
    // class.
    Class<ScriptSongEncoder>(env, "SingSongEncoder")
        .Constructor<const std::string&, float, float, const std::string&, float, const ReverbParams*, float, int32_t,
                     const std::string&, int, int, int>()
        .Property("Progress", +[](const ScriptSongEncoder& e) { return e.Encoder().Progress(); })
        .Property("IsDone", +[](const ScriptSongEncoder& e) { return e.Encoder().IsDone(); })
        .Property("HasFailed", +[](const ScriptSongEncoder& e) { return e.Encoder().HasFailed(); });
}

}  // namespace

void RegisterAacApi(luabind::Environment& env) {
    RegisterAudioEncoder(env);
    RegisterFileRecorder(env);
    RegisterSongEncoder(env);
}

void InstallAacBindings() {
    // A function-local static is initialised once, even with concurrent callers. Adding the setup
    // twice would register the same classes twice.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterAacApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
