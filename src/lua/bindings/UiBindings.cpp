/*
 * Describes the engine's UI classes to one Lua environment through luabind's Class builder.
 * RegisterUiApi works in a single pass from bases to derived classes, so a component's Base<>
 * names a class that is already known, and it keeps no state of its own, which lets it run for
 * more than one environment. Component fields come in bulk from Fields, and the calls beside it
 * add further properties, methods and number tables. InstallUiBindings registers no class itself;
 * it hands RegisterUiApi to LuaManager, which supplies the environment.
 */
#include "lua/bindings/UiBindings.h"

#include "lua/LuaManager.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;

// These four give a script the plain members of Rect by value. They are bound as getters with no
// setter, so a script that wants another rectangle builds one with the constructor.
float RectX(const engine::Rect& r) { return r.x; }
float RectY(const engine::Rect& r) { return r.y; }
float RectWidth(const engine::Rect& r) { return r.width; }
float RectHeight(const engine::Rect& r) { return r.height; }

}  // namespace

void RegisterUiApi(luabind::Environment& env) {
    // The bases, in case this runs before the host API's engine classes; registering again only adds.
    Class<engine::Object>(env, "engine.Object");
    Class<engine::Component>(env, "engine.Component").Base<engine::Object>();
    Class<engine::Behaviour>(env, "engine.Behaviour").Base<engine::Component>();
    Class<engine::Transform>(env, "engine.Transform").Base<engine::Component>();

    Class<engine::Rect>(env, "engine.Rect")
        .Constructor<float, float, float, float>()
        .Property("x", &RectX)
        .Property("y", &RectY)
        .Property("width", &RectWidth)
        .Property("height", &RectHeight)
        .Property("xMin", &engine::Rect::xMin)
        .Property("yMin", &engine::Rect::yMin)
        .Property("xMax", &engine::Rect::xMax)
        .Property("yMax", &engine::Rect::yMax)
        .Property("center", &engine::Rect::center)
        .Property("size", &engine::Rect::size);
    // Static properties are read on the class table, as engine.Screen.width, with no Screen object
    // involved.
    Class<engine::Screen>(env, "engine.Screen")
        .StaticProperty("width", &engine::Screen::width)
        .StaticProperty("height", &engine::Screen::height);

    Class<engine::Sprite>(env, "engine.Sprite").Base<engine::Object>().Property("texture", &engine::Sprite::texture);
    Class<engine::Material>(env, "engine.Material")
        .Base<engine::Object>()
        .Property("shaderName", &engine::Material::shaderName)
        .Method("GetFloat", &engine::Material::GetFloat)
        .Method("SetFloat", &engine::Material::SetFloat);
    Class<engine::Font>(env, "engine.Font").Base<engine::Object>();

    using engine::RectTransform;
    // The string given to Fields is the name in the component registry, not the Lua class name, so
    // it must follow the registry if that changes.
    Class<RectTransform>(env, "engine.RectTransform")
        .Base<engine::Transform>()
        .Fields("RectTransform")
        .Property("rect", &RectTransform::rect)
        .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::SetAnchoredPosition3D)
        .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
        .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}});
    Class<engine::Canvas>(env, "engine.Canvas")
        .Base<engine::Behaviour>()
        .Fields("Canvas")
        .Property("isRootCanvas", &engine::Canvas::isRootCanvas)
        .Property("rectTransform", &engine::Canvas::rectTransform)
        .Enum("RenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}});
    Class<engine::CanvasGroup>(env, "engine.CanvasGroup").Base<engine::Behaviour>().Fields("CanvasGroup");

    // Image, RawImage and Text name Graphic as their base, so rectTransform and canvas are bound
    // once here.
    Class<engine::Graphic>(env, "engine.Graphic")
        .Base<engine::Behaviour>()
        .Fields("Graphic")
        .Property("rectTransform", &engine::Graphic::rectTransform)
        .Property("canvas", &engine::Graphic::canvas);
    Class<engine::Image>(env, "engine.Image")
        .Base<engine::Graphic>()
        .Fields("Image")
        .Method("SetNativeSize", &engine::Image::SetNativeSize)
        .Enum("Type", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}});
    Class<engine::RawImage>(env, "engine.RawImage")
        .Base<engine::Graphic>()
        .Fields("RawImage")
        .Method("SetNativeSize", &engine::RawImage::SetNativeSize);
    // TextAnchor counts row by row, three columns to a row: MiddleRight is 1 * 3 + 2 = 5. In
    // FontStyle, BoldAndItalic is 3, the sum of Bold (1) and Italic (2).
    Class<engine::Text>(env, "engine.Text")
        .Base<engine::Graphic>()
        .Fields("Text")
        .Enum("TextAnchor", {{"UpperLeft", 0},
                             {"UpperCenter", 1},
                             {"UpperRight", 2},
                             {"MiddleLeft", 3},
                             {"MiddleCenter", 4},
                             {"MiddleRight", 5},
                             {"LowerLeft", 6},
                             {"LowerCenter", 7},
                             {"LowerRight", 8}})
        .Enum("FontStyle", {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}});
}

void InstallUiBindings() {
    // The initializer of a function-local static runs once, on the first call, so the setup is
    // added a single time; adding it on each call would queue the whole registration again.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterUiApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
