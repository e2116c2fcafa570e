/*
 * Describes the video player to the component registry through the caller's callback, using one
 * type entry with four named fields.
 */
#include "platform/engine/video/VideoComponentTypes.h"

#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/video/VideoPlayer.h"

namespace engine {

void AddVideoComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    using Field = ComponentRegistry::Field;
    // Writing url by name runs SetUrl; the other three are plain members, assigned without further
    // work.
    add("VideoPlayer", ComponentRegistry::InfoOf<VideoPlayer>({
                           Field::Property("url", &VideoPlayer::url, &VideoPlayer::SetUrl),
                           Field::Member("playOnAwake", &VideoPlayer::playOnAwake),
                           Field::Member("isLooping", &VideoPlayer::isLooping),
                           Field::Member("targetTexture", &VideoPlayer::targetTexture),
                       }));
}

}  // namespace engine
