#pragma once
// The root object of an object template, for reading its components as the template's own (an
// atlas's sprites, an icon's sprite) without placing anything in the game.
//
// Each template is built once, under a holder object that stays inactive, so its components get
// their fields but never wake, update or draw. The copies live until the scene changes (the holder
// is an object of the active scene), so atlases used on one screen do not keep their bundles
// loaded on the next; the next lookup builds the template again. Main thread.
#include <memory>

namespace engine {
class GameObjectTemplate;
class SceneObject;
}  // namespace engine

namespace ui {

// Null for a null template.
std::shared_ptr<engine::SceneObject> TemplateRoot(const std::shared_ptr<engine::GameObjectTemplate>& original);

}  // namespace ui
