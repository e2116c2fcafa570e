/*
 * Fills the emoji table frame by frame and plays a list of frames on an image.
 */
#include "ui/text/EmojiFrames.h"

#include <string>

#include "ui/text/RichTextMarkup.h"

#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"

namespace ui {

bool EmojiCreate::AddFrame(int number, std::shared_ptr<engine::Sprite> sprite) {
    if (number < 1 || number > kLargestTableEmoji) return false;
    // Growing leaves empty emojis in the gap: number 5 on an empty table makes entries 0 to 4, and
    // the frame goes to entry 4.
    if (emojis.size() < static_cast<size_t>(number)) emojis.resize(static_cast<size_t>(number));
    Emoji& emoji = emojis[static_cast<size_t>(number - 1)];
    emoji.name = std::to_string(number);
    emoji.listSpriteInfor.push_back({std::move(sprite)});
    return true;
}

void PlayEmojiFrames(engine::Image& image, const std::vector<SpriteInfo>& frames) {
    const auto go = image.gameObject();
    if (!go) return;
    auto animation = go->GetComponent<UGUISpriteAnimation>();
    if (!animation) animation = go->AddComponent<UGUISpriteAnimation>();
    // A source that is still alive is kept; it is settled before SetFrames hands over the frames.
    if (animation->ImageSource.expired()) animation->ImageSource = go->GetComponent<engine::Image>();
    animation->Loop = true;
    animation->SetFrames(frames);
}

}  // namespace ui
