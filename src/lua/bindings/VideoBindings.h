#pragma once
// What scripts reach of videos: the VideoAsset component (videoName, SetCompletedCallback(f),
// VideoAsset.GetVideoPath(name)) and the VideoPlayer beside it (Play, Pause, Stop, isPlaying,
// isLooping, playOnAwake, url, time, length, frame, frameCount, texture). Installing also makes
// VideoAsset known to scenes and templates.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterVideoApi(luabind::Environment& env);
// Adds RegisterVideoApi to LuaManager's environment setups and registers the component type;
// later calls do nothing.
void InstallVideoBindings();

}  // namespace Zorv::Lua
