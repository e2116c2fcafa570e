// The UI classes as scripts see them: found on objects by type name, fields read and written by
// the names templates use, layout results, copies, and refused values as script errors.
#include <gtest/gtest.h>

#include "LuaTestClient.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/UiBindings.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/ui/Text.h"

namespace {

using luatest::Notes;

class UiBindingsTest : public luatest::LuaClient {
protected:
    // The bindings are installed once for the whole suite, after the base class's own set-up and
    // before a script uses the engine tables.
    static void SetUpTestSuite() {
        LuaClient::SetUpTestSuite();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallUiBindings();
    }
    // Destroying the panel takes the label and its copy along, since both are its children. Find
    // gives nothing when a script stopped before creating the panel, hence the check.
    void TearDown() override {
        if (auto root = engine::SceneObject::Find("Panel")) engine::Object::DestroyImmediate(root);
        LuaClient::TearDown();
    }
};

TEST_F(UiBindingsTest, ScriptsSetTextColourAndSizeByTheTemplatesNames) {
    engine::Screen::SetResolution(1280, 720);
    Scripts({{"Lua/Main.lua", R"(
        local panel = engine.SceneObject.Create("Panel")
        panel:AddComponent("Canvas")
        local label = engine.SceneObject.Create("Label")
        label.transform:SetParent(panel.transform, false)
        local text = label:AddComponent("Text")
        text.text = "Hello"
        text.fontSize = 30
        text.color = engine.Color(1, 0, 0, 1)
        text.alignment = engine.Text.TextAnchor.MiddleCenter
        local rt = label.transform
        rt.anchorMin = engine.Vector2(0, 1)
        rt.anchorMax = engine.Vector2(1, 1)
        rt.pivot = engine.Vector2(0.5, 1)
        rt.sizeDelta = engine.Vector2(-40, 60)
        rt.anchoredPosition = engine.Vector2(0, -10)
        note(rt.rect.width, rt.rect.height, rawequal(label:GetComponent("Graphic"), text),
             rawequal(text.rectTransform, rt), text.canvas.isRootCanvas)
        local copy = engine.Object.Instantiate(label, panel.transform)
        note(copy.name, copy:GetComponent("Text").text, copy.transform.anchoredPosition.y)
        local ok, err = pcall(function() text.fontSize = -1 end)
        note(ok, text.fontSize)
    )"}});
    ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    ASSERT_EQ(Notes().size(), 3u);
    // The anchors span the panel's width at its top edge, so the width is 1280 - 40 = 1240. Both
    // anchors have y = 1, which leaves the height to sizeDelta alone, 60. The rawequal results
    // show that a lookup by the base type "Graphic" and the rectTransform field hand back the very
    // same Lua object.
    EXPECT_EQ(Notes()[0], "1240.0 60.0 true true true");
    EXPECT_EQ(Notes()[1], "Label(Clone) Hello -10.0");
    // The refused -1 reaches pcall as an error, and the size set before it stays.
    EXPECT_EQ(Notes()[2], "false 30");

    auto label = engine::SceneObject::Find("Panel/Label");
    ASSERT_TRUE(label);
    auto text = label->GetComponent<engine::Text>();
    EXPECT_EQ(text->text, "Hello");
    EXPECT_EQ(text->color, engine::Color(1, 0, 0, 1));
    EXPECT_EQ(text->alignment, engine::TextAnchor::MiddleCenter);
    // The pivot (0.5, 1) lies midway along the top edge: x = 1280 / 2 = 640 and y = 720 - 10 =
    // 710.
    EXPECT_EQ(label->transform()->position(), engine::Vector3(640, 710, 0));
}

}  // namespace
