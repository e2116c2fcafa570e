#pragma once
// What scripts reach of the UDP voice rooms: ChatRoom (created by scripts; Init, Release, members
// entering and leaving, talking, PauseEnd, mute, volume, reverb, pitch, NetworkDelay), the
// members' players (AACPlayer and AACUdpPlayer: Play, Stop, Pause, OnPauseEnd, ReciveBuffer and
// the properties Frequency, Time, isPlaying) and SingRoom (a ChatRoom with voice keys, the live
// pitch and the voice level).
//
// The room's microphone-start callback reaches the script on the main thread, a frame after
// talking started, and only while the Lua environment runs.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterRoomApi(luabind::Environment& env);
// Adds RegisterRoomApi to LuaManager's environment setups; later calls do nothing.
void InstallRoomBindings();

}  // namespace Zorv::Lua
