#pragma once
// VideoAsset: sits beside a video player on a scene object, points it at the video of videoName
// (a raw resource) and tells a script callback when the video reaches its end.
//
// Before the first frame (Start) it takes the VideoPlayer of its object (none: it does nothing),
// subscribes to its end, sets its source to an address, disables it, sets the address to
// GetVideoPath(videoName) and enables it again, so the player starts by its own settings
// (playOnAwake). Each end of the video (every loop of a looping one) calls OnCompletedCallback
// when one is set; without one the end is silent. A name without a video ("VideoAsset: no video to
// play for NAME") and an unreadable video (by the player) are logged, and never end.
//
// GetVideoPath(name): "" on a device below API level 19 (the level 0 of a host that is no Android
// device is not below it) and for a name the resource list does not know as a raw resource; the
// downloaded copy as "file://" + its full path; else the file inside the package: the package's
// files folder (Application::packagePath() + "!assets") + StreamingRootPath + its packaged name.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/scene/Behaviour.h"

namespace engine {
class VideoPlayer;
}

class VideoAsset : public engine::Behaviour {
public:
    static constexpr int kMinAndroidVersion = 19;

    std::string videoName;
    std::function<void()> OnCompletedCallback;

    void SetCompletedCallback(std::function<void()> callback) { OnCompletedCallback = std::move(callback); }
    static std::string GetVideoPath(std::string_view name);
    // The player found before the first frame; null before then or without one.
    std::shared_ptr<engine::VideoPlayer> videoPlayer() const { return videoPlayer_.lock(); }

    // Makes VideoAsset known to the component registry (scenes and templates name it); later calls
    // do nothing.
    static void RegisterComponentType();

protected:
    void Start() override;

private:
    std::weak_ptr<engine::VideoPlayer> videoPlayer_;
};
