#pragma once
// What scripts reach of the engine's UI: engine.RectTransform, engine.Canvas,
// engine.CanvasGroup, engine.Graphic with engine.Image, engine.RawImage and engine.Text, the
// assets they refer to (engine.Sprite, engine.Material, engine.Font), engine.Rect and
// engine.Screen. Component fields are the component registry's own descriptions (the ones object
// templates are read with), so a script sets `text.text`, `image.color` or `rect.sizeDelta` by
// the same names a template uses; enumerations are numbers, named in the class tables
// (engine.Text.TextAnchor.MiddleCenter).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterUiApi(luabind::Environment& env);
// Adds RegisterUiApi to LuaManager's environment setups; later calls do nothing.
void InstallUiBindings();

}  // namespace Zorv::Lua
