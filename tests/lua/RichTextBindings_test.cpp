// What scripts see of the rich text: setting the text parses it, the shown text and the big-emoji
// test, an emoji table built with AddFrame, and a click on a link reaching the script's function.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/LuaTestClient.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/RichTextBindings.h"
#include "lua/bindings/UiBindings.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/VertexHelper.h"
#include "platform/luabind/Value.h"
#include "ui/text/TextEx.h"

namespace {

using luatest::Notes;

// Fixture for the rich text bindings. The scene object is kept as a member so that TearDown can
// destroy it even when an assertion ends the test early.
class RichTextScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallRichTextBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    // The object goes before the script environment, because its text component holds a script
    // function in onClickURL. It is empty if the test never got as far as creating it.
    void TearDown() override {
        if (object_) engine::Object::DestroyImmediate(object_.get());
        LuaClient::TearDown();
    }
    std::shared_ptr<engine::SceneObject> object_;
};

TEST_F(RichTextScripts, ScriptsSetTheTextBuildTheTableAndHearLinkClicks) {
    object_ = engine::SceneObject::Create("Chat");
    auto child = engine::SceneObject::Create("Emoji");
    child->transform()->SetParent(object_->transform(), false);
    // This child's image is where the text shows the sprite of the emoji, as the check after the
    // script proves.
    auto image = child->AddComponent<engine::Image>();
    auto text = object_->AddComponent<ui::TextEx>();
    auto table = object_->AddComponent<ui::EmojiCreate>();
    text->rectTransform()->SetSizeDelta({400, 60});
    auto& env = *LuaManager::Instance().LuaEnv();
    env.SetGlobal("chat", luabind::Value::Object(text));
    env.SetGlobal("emoji", luabind::Value::Object(table));
    env.SetGlobal("smile", luabind::Value::Object(engine::Sprite::Create("smile", engine::Texture2D::Create(4, 4), {0, 0, 4, 4})));
    // An emoji is a number between an up and a down arrow, written as Lua escapes that the C++ raw
    // string passes on untouched. The table and the click function are set before the text, since
    // assigning the text parses it. Number 201 is refused as a frame, and 250 counts as big where
    // 200 does not.
    env.DoString(R"(
        note("frame", emoji:AddFrame(3, smile), emoji:AddFrame(201, smile))
        chat.m_EmojiData = emoji
        chat.onClickURL = function(link) note("clicked", link) end
        chat.text = "hi \u{2191}3\u{2193} [usee thisu]"
        note("shown", chat.showingText)
        note("big", TextEx.IsBigEmoji("\u{2191}250\u{2193}"), TextEx.IsBigEmoji("\u{2191}200\u{2193}"))
        note("size", chat.getSize.x > 0)
    )", "test");
    EXPECT_EQ(image->sprite->name(), "smile");
    // A click in the middle of the link's first character.
    engine::VertexHelper vh;
    // The mesh is built before the character positions are read. A link's startPos is an index
    // into m_CharInfos, so it leads straight to its first character.
    text->BuildMesh(vh);
    const auto& ch = text->m_CharInfos.at(static_cast<size_t>(text->m_UrlInfos.at(0).startPos));
    auto click = std::make_shared<engine::PointerEventData>();
    // Half the character's width to the right and 5 units below the cursor position lies inside
    // the glyph, away from its edges, where rounding could decide the hit.
    const engine::Vector3 world = text->transform()->TransformPoint({ch.cursorPos.x + ch.charWidth / 2, ch.cursorPos.y - 5, 0});
    click->position = {world.x, world.y};
    text->OnPointerClick(click);
    // The markers around the link are gone from the shown text, and the click hands over the
    // link's words without them.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"frame true false", "shown hi <quad size=14 width=1.58> see this",
                                                 "big true false", "size true", "clicked see this"}));
}

}  // namespace
