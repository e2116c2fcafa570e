// The registration of the chat room, its members' players and the sing room for scripts.
#include "lua/bindings/RoomBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "rooms/chat/AACPlayer.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/chat/ChatRoom.h"
#include "rooms/sing/SingRoom.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;
using Callback = std::function<void()>;

// Keeps NaN and the infinities from reaching the rooms and players. The message starts with what,
// as in "seconds must be a finite number".
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return value;
}

// A port such as -1 or 70000 throws before the room is touched, so a failed Init leaves the room
// as it was.
void Init(ChatRoom& room, const std::string& address, int port, int32_t playerId, Callback onMicrophoneStart) {
    if (port < 0 || port > 65535) throw std::invalid_argument("ChatRoom.Init: a port from 0 to 65535");
    // Stays empty when the script gave no callback, so the room receives an empty function and not
    // a wrapper around one. Otherwise the wrapper holds its own copy of the callback and calls it
    // through RunWhileScriptsRun.
    ChatRoom::MicStartCallback started;
    if (onMicrophoneStart)
        started = [onMicrophoneStart] { RunWhileScriptsRun("ChatRoom onMicrophoneStart", onMicrophoneStart); };
    room.Init(address, port, playerId, std::move(started));
}

void RegisterPlayers(luabind::Environment& env) {
    // AACPlayer comes first because AACUdpPlayer names it as its base. Neither is given a
    // constructor here, unlike the rooms below.
    Class<AACPlayer>(env, "AACPlayer")
        .Method("Play", &AACPlayer::Play)
        .Method("Stop", &AACPlayer::Stop)
        .Method("Pause", &AACPlayer::Pause)
        .Method("OnPauseEnd", +[](AACPlayer& p, float seconds) { p.OnPauseEnd(Finite(seconds, "seconds")); })
        .Property("Frequency", +[](const AACPlayer& p) { return p.Frequency(); })
        .Property("Time", +[](const AACPlayer& p) { return p.Time(); })
        .Property("isPlaying", +[](const AACPlayer& p) { return p.isPlaying(); });
    Class<AACUdpPlayer>(env, "AACUdpPlayer")
        .Base<AACPlayer>()
        .Method("ReciveBuffer", +[](AACUdpPlayer& p, const std::vector<uint8_t>& frame, int size, int32_t frameNumber) {
            // The script's size is held to the bytes that the frame really has, since ReciveBuffer
            // gets only a pointer and a length. For a frame of 100 bytes, a size of 120 becomes
            // 100 and a size of -5 becomes 0. Both sides are compared as int64_t, so the signed
            // size and the unsigned length meet in one type.
            const int n = static_cast<int>(std::clamp<int64_t>(size, 0, static_cast<int64_t>(frame.size())));
            p.ReciveBuffer(frame.data(), n, frameNumber);
        });
}

void RegisterChatRoom(luabind::Environment& env) {
    // Init is bound in two forms; the shorter one passes an empty callback to the same function
    // and so gets the same port check. Numbers that scripts give as seconds or volume pass through
    // Finite first.
    Class<ChatRoom>(env, "ChatRoom")
        .Constructor<>()
        .Method("Init", &Init)
        .Method("Init", +[](ChatRoom& r, const std::string& address, int port, int32_t playerId) {
            Init(r, address, port, playerId, {});
        })
        .Method("Release", &ChatRoom::Release)
        .Method("PlayerEnterRoom", &ChatRoom::PlayerEnterRoom)
        .Method("PlayerLeaveRoom", &ChatRoom::PlayerLeaveRoom)
        .Method("StartTalk", &ChatRoom::StartTalk)
        .Method("StopTalk", &ChatRoom::StopTalk)
        .Method("PauseEnd", +[](ChatRoom& r, float seconds) { r.PauseEnd(Finite(seconds, "seconds")); })
        .Method("SetMute", &ChatRoom::SetMute)
        .Method("SetVolume", +[](ChatRoom& r, float volume) { r.SetVolume(Finite(volume, "volume")); })
        .Method("SetReverb", +[](ChatRoom& r, const Base::ReverbParams* reverb) { r.SetReverb(reverb); })
        .Method("SetPitch", &ChatRoom::SetPitch)
        .Property("NetworkDelay", +[](const ChatRoom& r) { return r.NetworkDelay(); });
}

void RegisterSingRoom(luabind::Environment& env) {
    // With ChatRoom as base, a script calls Init, StartTalk and the other room methods on a
    // SingRoom too, so only the voice key and volume calls are added here.
    Class<SingRoom>(env, "SingRoom")
        .Base<ChatRoom>()
        .Constructor<>()
        .Method("SendVoiceKey", +[](SingRoom& r, float seconds, int32_t value) { r.SendVoiceKey(Finite(seconds, "seconds"), value); })
        .Method("GetPlayerVoiceKey", +[](SingRoom& r, int32_t member, float seconds) {
            return r.GetPlayerVoiceKey(member, Finite(seconds, "seconds"));
        })
        .Method("GetSelfVoiceVolume", &SingRoom::GetSelfVoiceVolume)
        .Method("GetSelfVoiceKey", &SingRoom::GetSelfVoiceKey)
        .Method("GetSelfVoiceKey2", &SingRoom::GetSelfVoiceKey2);
}

}  // namespace

// The order matters for the last two: RegisterSingRoom names ChatRoom as its base, so
// RegisterChatRoom runs before it.
void RegisterRoomApi(luabind::Environment& env) {
    RegisterPlayers(env);
    RegisterChatRoom(env);
    RegisterSingRoom(env);
}

// InstallRelaySingBindings calls this as well, so it may run more than once; the static keeps
// RegisterRoomApi from being queued again.
void InstallRoomBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterRoomApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
