#pragma once
// What scripts see of the UI widgets and the language components: the rolling counter
// (SetNumber, Stop), icons (UIIcon.GetIcon), the atlas (UIAtlas.GetSprite), the blurred background
// (SetTexture, DrawTexture), the sprite-frame animator (SetFrames takes a list of sprites; Play,
// PlayReverse, Pause, Resume, Stop, Rewind, Set, SetSprite, FrameCount), toggled groups (Apply), the
// gesture relay (GestureHelper.RegistGestureCallback(pan, scale, scaleBegin, scaleEnd, panBegin,
// panEnd) and UnregistGestureCallback), and
// every component's fields by their registry names. Installing also registers the components, so
// templates and scenes that hold them load, and lets UITextLanguage read the scripts' language
// tables through their "GetLanguage" (an empty answer counts as no text).
namespace Zorv::Lua {

void InstallWidgetBindings();

}  // namespace Zorv::Lua
