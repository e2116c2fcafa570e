#pragma once
// What scripts reach of the microphone and the song services: MicRecorder (its every public
// operation, with the MicrophoneState table), AndroidAudioCenter (four static operations),
// ScanSongThread and SongData (its fields and the two shared lists).
//
// Script callbacks run on the main thread only. The recorder hands its pieces to the listener on
// its worker; the binding copies each piece there and passes the copy to the script's onGetData
// (as a byte array and its length) in a one-frame timer, so the script sees the pieces in order
// and a frame late. A recording stopped or replaced drops the pieces still on their way.
//
// Folders given to ScanSongThread lie inside the persistent data folder or the external storage
// folder; anything else is refused as a script error.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterMicrophoneApi(luabind::Environment& env);
// Adds RegisterMicrophoneApi to LuaManager's environment setups; later calls do nothing.
void InstallMicrophoneBindings();

}  // namespace Zorv::Lua
