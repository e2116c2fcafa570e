#pragma once
// The widgets and the sprite atlas in the component registry, with the fields templates and scenes
// set. Lists travel as lists of records: sprites as [{"sprite": asset}], textures as
// [{"texture": asset}], object groups as [{"target": ref}].
namespace ui {

// Registers UIAtlas, UINumberEffect, UIIcon, ToggleTarget, BlurImage,
// TextureAnimation, UGUISpriteAnimation, GestureHelper and the gesture system it runs on, and the
// tweener (once).
void RegisterWidgetComponents();

}  // namespace ui
