#pragma once
// UIIcon: the sprite of an icon template ("Icons/<path>.prefab", its root holding a UIIcon).
// GetIcon loads the template through the resource loader and gives its sprite; null (with a
// warning naming the template) when the template is missing or holds no UIIcon. Main thread.
#include <memory>
#include <string_view>

#include "platform/engine/scene/Behaviour.h"

namespace engine {
class Sprite;
}

namespace ui {

class UIIcon : public engine::Behaviour {
public:
    static constexpr std::string_view kIconFolder = "Icons/";

    std::shared_ptr<engine::Sprite> sprite;

    static std::shared_ptr<engine::Sprite> GetIcon(std::string_view path);
};

}  // namespace ui
