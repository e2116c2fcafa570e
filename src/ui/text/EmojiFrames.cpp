#include "ui/text/EmojiFrames.h"

#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"

namespace ui {

void PlayEmojiFrames(engine::Image& image, const std::vector<SpriteInfo>& frames) {
    const auto go = image.gameObject();
    if (!go) return;
    auto animation = go->GetComponent<UGUISpriteAnimation>();
    if (!animation) animation = go->AddComponent<UGUISpriteAnimation>();
    if (animation->ImageSource.expired()) animation->ImageSource = go->GetComponent<engine::Image>();
    animation->Loop = true;
    animation->SetFrames(frames);
}

}  // namespace ui
