#pragma once
// What scripts see of the rich text and the mesh effects.
namespace Zorv::Lua {

// Registers the components and the classes "TextEx", "EmojiCreate", "TextSpacing",
// "HorizontalGradient" and "Triangle" for every new environment (once).
void InstallRichTextBindings();

}  // namespace Zorv::Lua
