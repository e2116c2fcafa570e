#pragma once
// The emoji a rich text shows: each emoji is a list of sprite frames. EmojiCreate is the table a
// scene sets (entry k - 1 is emoji number k); EmojiAsset is the stored form tables are built from.
// A frame is the sprite animator's SpriteInfo: only its sprite is drawn.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "ui/widgets/FrameAnimations.h"

namespace ui {

struct Emoji {
    std::string name;
    std::vector<SpriteInfo> listSpriteInfor;  // the animation's frames
    float width = 1;
    float size = 24;
};

class EmojiCreate : public engine::Behaviour {
public:
    std::vector<Emoji> emojis;

    // Adds a frame to emoji `number` (1 to 200), growing the table to it; false for another number.
    bool AddFrame(int number, std::shared_ptr<engine::Sprite> sprite);
};

struct EmojiAsset {
    int id = 0;
    std::vector<Emoji> emojis;
};

}  // namespace ui
