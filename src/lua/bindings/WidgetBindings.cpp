/*
 * Exposes the widget and language component classes to Lua and adapts the calls that need more
 * than a direct binding. InstallWidgetBindings registers the component types, points
 * UITextLanguage's lookup at the scripts and hands RegisterWidgetApi to LuaManager as an
 * environment setup. Calls from script to native code go through the bound members and a few
 * forwarding functions. Calls the other way, the gesture handlers and the text lookup, go through
 * RunGuarded or RunWhileScriptsRun.
 */
#include "lua/bindings/WidgetBindings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "ui/language/LanguageAdapters.h"
#include "ui/language/LanguageComponents.h"
#include "ui/widgets/BlurImage.h"
#include "ui/widgets/FrameAnimations.h"
#include "ui/widgets/GestureHelper.h"
#include "ui/widgets/ToggleTarget.h"
#include "ui/widgets/UIAtlas.h"
#include "ui/widgets/UIIcon.h"
#include "ui/widgets/UINumberEffect.h"
#include "ui/widgets/WidgetComponents.h"

namespace Zorv::Lua {
namespace {

std::shared_ptr<engine::Sprite> GetSprite(const std::string& atlas, const std::string& sprite) {
    return ui::UIAtlas::GetSprite(atlas, sprite);
}

std::shared_ptr<engine::Sprite> GetIcon(const std::string& path) { return ui::UIIcon::GetIcon(path); }

// Scripts pass bare sprites, while the animator wants SpriteInfo entries, so each entry is built
// here from its sprite alone. Order and duplicates are kept, and an empty list reaches the
// animator as an empty list.
void SetFrames(ui::UGUISpriteAnimation& animation, const std::vector<std::shared_ptr<engine::Sprite>>& sprites) {
    std::vector<ui::SpriteInfo> frames;
    for (const auto& sprite : sprites) frames.push_back({sprite});
    animation.SetFrames(frames);
}

// Script callbacks run guarded: a script error is logged and goes no further than the gesture.
template <class... A>
std::function<void(A...)> Guarded(const char* what, std::function<void(A...)> call) {
    // An absent handler stays absent. Wrapping it would give the receiver a non-empty function
    // that throws std::bad_function_call once called.
    if (!call) return {};
    // The name is kept as a bare pointer, so it must outlive the callback; the string literals
    // passed below do. The inner lambda borrows the arguments by reference and is valid only
    // during this call.
    return [what, call = std::move(call)](A... args) { RunGuarded(what, [&] { call(args...); }); };
}

// The four begin and end handlers share one type, so the compiler cannot catch a swapped pair. The
// order here is the scale pair first, then the pan pair, for the script's arguments as for the
// native call.
std::shared_ptr<ui::GestureHelper> RegistGestureCallback(std::function<void(engine::Vector2)> pan,
                                                         std::function<void(float)> scale, std::function<void()> scaleBegin,
                                                         std::function<void()> scaleEnd, std::function<void()> panBegin,
                                                         std::function<void()> panEnd) {
    return ui::GestureHelper::RegistGestureCallback(
        Guarded("onPanGesture", std::move(pan)), Guarded("onScaleGesture", std::move(scale)),
        Guarded("onScaleGestureBegin", std::move(scaleBegin)), Guarded("onScaleGestureEnd", std::move(scaleEnd)),
        Guarded("onPanGestureBegin", std::move(panBegin)), Guarded("onPanGestureEnd", std::move(panEnd)));
}

// The result is filled only inside the guarded lambda. It therefore stays empty when the script
// hook is unset, when the lambda does not run, when the script call throws before the assignment,
// and when the answer is an empty string.
std::optional<std::string> ScriptLanguageText(const std::string& key) {
    std::optional<std::string> text;
    if (!HostCallLuaFunctions::GetLanguage) return text;
    RunWhileScriptsRun("GetLanguage", [&] {
        std::string answer = HostCallLuaFunctions::GetLanguage(key);
        if (!answer.empty()) text = std::move(answer);
    });
    return text;
}

// The name given to Fields is the component's registry name, which here equals the script name
// wherever both appear. GestureHelper has no Fields entry and offers just its two static calls.
void RegisterWidgetApi(luabind::Environment& env) {
    using luabind::Class;
    Class<ui::UIAtlas>(env, "UIAtlas").Base<engine::Behaviour>().Fields("UIAtlas").Static("GetSprite", &GetSprite);
    Class<ui::UIIcon>(env, "UIIcon").Base<engine::Behaviour>().Fields("UIIcon").Static("GetIcon", &GetIcon);
    Class<ui::UINumberEffect>(env, "UINumberEffect")
        .Base<engine::Behaviour>()
        .Fields("UINumberEffect")
        .Method("SetNumber", &ui::UINumberEffect::SetNumber)
        .Method("Stop", &ui::UINumberEffect::Stop);
    Class<ui::ToggleTarget>(env, "ToggleTarget")
        .Base<engine::Behaviour>()
        .Fields("ToggleTarget")
        .Method("Apply", &ui::ToggleTarget::Apply);
    Class<ui::BlurImage>(env, "BlurImage")
        .Base<engine::Behaviour>()
        .Fields("BlurImage")
        .Method("SetTexture", &ui::BlurImage::SetTexture)
        .Method("DrawTexture", &ui::BlurImage::DrawTexture);
    Class<ui::TextureAnimation>(env, "TextureAnimation").Base<engine::Behaviour>().Fields("TextureAnimation");
    // SetFrames is bound to the adapter above, not to the member of that name, because scripts
    // hold sprites and not SpriteInfo entries.
    Class<ui::UGUISpriteAnimation>(env, "UGUISpriteAnimation")
        .Base<engine::Behaviour>()
        .Fields("UGUISpriteAnimation")
        .Method("FrameCount", &ui::UGUISpriteAnimation::FrameCount)
        .Method("SetFrames", &SetFrames)
        .Method("SetSprite", &ui::UGUISpriteAnimation::SetSprite)
        .Method("Play", &ui::UGUISpriteAnimation::Play)
        .Method("PlayReverse", &ui::UGUISpriteAnimation::PlayReverse)
        .Method("Set", &ui::UGUISpriteAnimation::Set)
        .Method("Pause", &ui::UGUISpriteAnimation::Pause)
        .Method("Resume", &ui::UGUISpriteAnimation::Resume)
        .Method("Stop", &ui::UGUISpriteAnimation::Stop)
        .Method("Rewind", &ui::UGUISpriteAnimation::Rewind);
    Class<ui::GestureHelper>(env, "GestureHelper")
        .Base<engine::Behaviour>()
        .Static("RegistGestureCallback", &RegistGestureCallback)
        .Static("UnregistGestureCallback", &ui::GestureHelper::UnregistGestureCallback);
    Class<ui::UITextLanguage>(env, "UITextLanguage").Base<engine::Behaviour>().Fields("UITextLanguage");
    Class<ui::UIImageLanguage>(env, "UIImageLanguage").Base<engine::Behaviour>().Fields("UIImageLanguage");
    Class<ui::UILayoutLanguage>(env, "UILayoutLanguage").Base<engine::Behaviour>().Fields("UILayoutLanguage");
}

}  // namespace

// The initialiser of a function-local static runs once, even when threads race to it. If a step
// inside throws, the static stays uninitialised and the next call repeats the steps from the first
// one.
void InstallWidgetBindings() {
    static const bool installed = [] {
        ui::RegisterWidgetComponents();
        ui::RegisterLanguageComponents();
        // This is a static member, so one lookup serves all UITextLanguage components.
        // ScriptLanguageText tests the script hook on each call, so it can be installed before the
        // hook is set; until then lookups find no text.
        ui::UITextLanguage::lookup = &ScriptLanguageText;
        LuaManager::Instance().AddEnvironmentSetup(&RegisterWidgetApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
