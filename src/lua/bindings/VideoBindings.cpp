/*
 * Gives scripts the video player's controls and state, and the VideoAsset component with its
 * completion callback. Small free functions adapt the engine's getters, and SetCompleted puts a
 * script function behind RunGuarded before the asset stores it. InstallVideoBindings does the work
 * needed once per process, while RegisterVideoApi does the work needed for the environment it is
 * given.
 */
#include "lua/bindings/VideoBindings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "device/VideoAsset.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaManager.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/video/VideoPlayer.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

void SetCompleted(VideoAsset& asset, std::function<void()> callback) {
    // Passing no function clears the callback set before. Wrapping the empty one would leave the
    // asset with a callback that fails when the video completes.
    if (!callback) {
        asset.SetCompletedCallback({});
        return;
    }
    asset.SetCompletedCallback([callback = std::move(callback)] { RunGuarded("VideoAsset.OnCompletedCallback", callback); });
}

std::string GetVideoPath(const std::string& name) { return VideoAsset::GetVideoPath(name); }

bool IsPlaying(const engine::VideoPlayer& p) { return p.isPlaying(); }
double Time(const engine::VideoPlayer& p) { return p.time(); }
double Length(const engine::VideoPlayer& p) { return p.length(); }
int64_t Frame(const engine::VideoPlayer& p) { return p.frame(); }
// Converted to the signed type that Frame returns, so a script compares frame and frameCount as
// the same kind of number.
int64_t FrameCount(const engine::VideoPlayer& p) { return static_cast<int64_t>(p.frameCount()); }
std::shared_ptr<engine::Texture2D> Texture(const engine::VideoPlayer& p) { return p.texture(); }
std::string Url(const engine::VideoPlayer& p) { return p.url(); }
void SetUrl(engine::VideoPlayer& p, const std::string& url) { p.SetUrl(url); }

}  // namespace

void RegisterVideoApi(luabind::Environment& env) {
    luabind::Class<engine::VideoPlayer>(env, "VideoPlayer")
        .Base<engine::Behaviour>()
        .Method("Play", &engine::VideoPlayer::Play)
        .Method("Pause", &engine::VideoPlayer::Pause)
        .Method("Stop", &engine::VideoPlayer::Stop)
        .Property("isPlaying", &IsPlaying)
        .Property("isLooping", &engine::VideoPlayer::isLooping)
        .Property("playOnAwake", &engine::VideoPlayer::playOnAwake)
        .Property("url", &Url, &SetUrl)
        .Property("time", &Time)
        .Property("length", &Length)
        .Property("frame", &Frame)
        .Property("frameCount", &FrameCount)
        .Property("texture", &Texture);
    luabind::Class<VideoAsset>(env, "VideoAsset")
        .Base<engine::Behaviour>()
        .Property("videoName", &VideoAsset::videoName)
        .Method("SetCompletedCallback", &SetCompleted)
        .Static("GetVideoPath", &GetVideoPath);
}

void InstallVideoBindings() {
    static const bool installed = [] {
        // The component type belongs to the process and not to a Lua environment, so it is
        // registered here and not in RegisterVideoApi, which may run for several environments.
        VideoAsset::RegisterComponentType();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterVideoApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
