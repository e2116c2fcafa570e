/*
 * Turns a video name into an address and gives it to the VideoPlayer on the same object. Start
 * connects the two: the player keeps the end handler, and the handler finds its way back here
 * through a weak pointer.
 */
#include "device/VideoAsset.h"

#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/video/VideoPlayer.h"
#include "resources/GoogleObbPath.h"
#include "resources/ResourceManager.h"

std::string VideoAsset::GetVideoPath(std::string_view name) {
    const int version = GoogleObbPath::GetAndroidVersion();
    if (version > 0 && version < kMinAndroidVersion) return {};
    bool isStreaming = false;
    const std::string path = Base::ResourceManager::Instance().GetUnpackageResPath(name, isStreaming);
    if (path.empty()) return {};
    if (!isStreaming) return "file://" + path;
    return engine::Application::packagePath() + "!assets" + Base::ResourceManager::StreamingRootPath + path;
}

void VideoAsset::Start() {
    std::shared_ptr<engine::VideoPlayer> player = GetComponent<engine::VideoPlayer>();
    if (!player) return;
    videoPlayer_ = player;
    // The player stores the handler, so a shared pointer in it would keep this component alive for
    // as long as the handler exists.
    std::weak_ptr<VideoAsset> self = std::static_pointer_cast<VideoAsset>(shared_from_this());
    player->loopPointReached.push_back([self](engine::VideoPlayer&) {
        const std::shared_ptr<VideoAsset> alive = self.lock();
        if (alive && alive->OnCompletedCallback) alive->OnCompletedCallback();
    });
    player->source = engine::VideoPlayer::VideoSource::Url;
    player->SetEnabled(false);
    const std::string path = GetVideoPath(videoName);
    // The error does not end the method: the empty address still goes to the player, which is
    // enabled again.
    if (path.empty()) Debugger::LogError("VideoAsset: no video to play for " + videoName);
    player->SetUrl(path);
    player->SetEnabled(true);
}

void VideoAsset::RegisterComponentType() {
    using Field = engine::ComponentRegistry::Field;
    engine::ComponentRegistry::RegisterOnce<VideoAsset>("VideoAsset", {Field::Member("videoName", &VideoAsset::videoName)});
}
