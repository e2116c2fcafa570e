// TextEx for scripts: text (set parses and shows the emoji), showingText, getSize, onClickURL
// (a function given the link's text; set only), m_EmojiData, m_emojiOffset, m_Big, IsBigEmoji,
// SetVerticesDirty, GetLineIndex; EmojiCreate's AddFrame(number, sprite) builds a table.
#include "lua/bindings/RichTextBindings.h"

#include <functional>
#include <string>

#include "lua/LuaManager.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "ui/text/MeshEffects.h"
#include "ui/text/RichTextComponents.h"
#include "ui/text/TextEx.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;

// These small functions give the bindings plain signatures that take and return strings by value,
// so a script never holds a reference into the component's own text.
std::string WrittenText(const ui::TextEx& t) { return t.GetText(); }
void SetWrittenText(ui::TextEx& t, std::string value) { t.SetText(value); }
std::string ShownText(ui::TextEx& t) { return t.showingText(); }
engine::Vector2 PreferredSize(ui::TextEx& t) { return t.getSize(); }
bool BigEmoji(std::string text) { return ui::IsBigEmoji(text); }

void RegisterRichTextApi(luabind::Environment& env) {
    // The class object is kept because onClickURL is added through its info() below. getSize is
    // bound as a property despite its name, so scripts read it without calling it. Of the
    // properties bound in this chain only text has a setter, and IsBigEmoji is static, so it needs
    // no TextEx object.
    auto textEx = Class<ui::TextEx>(env, "TextEx")
                      .Base<engine::Text>()
                      .Fields("TextEx")
                      .Property("text", &WrittenText, &SetWrittenText)
                      .Property("showingText", &ShownText)
                      .Property("getSize", &PreferredSize)
                      .Static("IsBigEmoji", &BigEmoji)
                      .Method("SetVerticesDirty", &ui::TextEx::SetVerticesDirty)
                      .Method("GetLineIndex", &ui::TextEx::GetLineIndex);
    // The null getter is what makes onClickURL set only. The setter receives the object as a bare
    // void pointer, and the cast back to TextEx holds because the property is added to TextEx's
    // own class info.
    luabind::detail::AddProperty(textEx.info(), "onClickURL", nullptr,
                                 luabind::detail::MakeLambda<void, std::function<void(std::string)>>(
                                     [](void* self, std::function<void(std::string)> callback) {
                                         // An empty function still installs a handler, one that
                                         // ignores the click, so the check for a callback happens
                                         // at click time.
                                         static_cast<ui::TextEx*>(self)->SetOnClickURL(
                                             [callback = std::move(callback)](const std::string& link) {
                                                 if (callback) callback(link);
                                             });
                                     }),
                                 false);
    Class<ui::EmojiCreate>(env, "EmojiCreate")
        .Base<engine::Behaviour>()
        .Fields("EmojiCreate")
        .Method("AddFrame", &ui::EmojiCreate::AddFrame);
    // The three classes from here on bind no methods of their own; scripts get what Fields and the
    // base class bring.
    Class<ui::TextSpacing>(env, "TextSpacing").Base<engine::Behaviour>().Fields("TextSpacing");
    Class<ui::HorizontalGradient>(env, "HorizontalGradient").Base<engine::Behaviour>().Fields("HorizontalGradient");
    Class<ui::Triangle>(env, "Triangle").Base<engine::Graphic>().Fields("Triangle");
}

}  // namespace

void InstallRichTextBindings() {
    // The components are registered in the same one-time block and before the setup is queued, so
    // they exist by the time an environment runs RegisterRichTextApi.
    static const bool installed = [] {
        ui::RegisterRichTextComponents();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterRichTextApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
