#pragma once
// Inside the rich text: showing an emoji's frames on its image.
#include <vector>

#include "ui/text/Emoji.h"

namespace engine {
class Image;
}

namespace ui {

// Shows the frames on the image, from the first one, looping; an empty list clears the image.
void PlayEmojiFrames(engine::Image& image, const std::vector<SpriteInfo>& frames);

}  // namespace ui
