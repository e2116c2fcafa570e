#pragma once
// The rich text and the mesh effects in the component registry, with the fields templates and
// scenes set. EmojiCreate's table travels as frame records [{"emoji": n, "sprite": ref}]: the
// frames of emoji n in order, the table as long as its largest number.
namespace ui {

// Registers TextEx, EmojiCreate, TextSpacing, HorizontalGradient and Triangle (once).
void RegisterRichTextComponents();

}  // namespace ui
