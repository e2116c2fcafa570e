// What scripts see of the widgets and the language components: the language tables reached
// through the scripts' GetLanguage (nil is no text), the counter, the atlas and icon lookups that
// give nil, the sprite animator's frames from a list of sprites, and the gesture relay's
// registration from script functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/LuaTestClient.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/UiBindings.h"
#include "lua/bindings/WidgetBindings.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/input/TouchInput.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Text.h"
#include "platform/luabind/Value.h"
#include "support/LogCapture.h"
#include "ui/language/LanguageAdapters.h"
#include "ui/widgets/FrameAnimations.h"
#include "ui/widgets/GestureHelper.h"
#include "ui/widgets/UINumberEffect.h"

namespace {

using luatest::Notes;

class WidgetScripts : public luatest::LuaClient {
protected:
    // Main.lua leaves GetLanguage as a global, which is where the language components look up
    // their texts. The table itself is local and lives on through that function.
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallWidgetBindings();
        Scripts({{"Lua/Main.lua", R"(
            local texts = { TITLE = "Lieder" }
            function GetLanguage(key) return texts[key] end
            return true)"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    // The gesture callbacks and touches are shared by the whole process, and the gesture test ends
    // with finger 0 still down. Both are reset here, and the scene objects destroyed, before the
    // base class tears down.
    void TearDown() override {
        ui::GestureHelper::UnregistGestureCallback();
        engine::TouchInput::Instance().Reset();
        for (auto& object : objects_) engine::Object::DestroyImmediate(object);
        LuaClient::TearDown();
    }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    // One frame is 0.05 s of engine time, so 15 frames make 0.75 s.
    static void Frame() { engine::FrameLoop::Instance().RunFrame(0.05); }
    // Objects made here are kept in objects_ so that TearDown can destroy them.
    std::shared_ptr<engine::SceneObject> Object(const std::string& name) {
        objects_.push_back(engine::SceneObject::Create(name));
        return objects_.back();
    }
    // The object is inactive while its components are added, so _languageId is already set when
    // activation lets the language component start. The text is filled in by the time this
    // returns, with no frame needed.
    std::shared_ptr<engine::Text> Localised(const std::string& key) {
        auto object = Object("Label");
        object->SetActive(false);
        auto text = object->AddComponent<engine::Text>();
        object->AddComponent<ui::UITextLanguage>()->_languageId = key;
        object->SetActive(true);
        return text;
    }

    std::vector<std::shared_ptr<engine::SceneObject>> objects_;
};

TEST_F(WidgetScripts, LanguageTextsComeFromTheScriptsTables) {
    EXPECT_EQ(Localised("TITLE")->text, "Lieder");
    const auto missing = Localised("NOT_THERE");  // the scripts answer nil
    // A key without a text shows the key itself, in red, so the gap is visible on screen.
    EXPECT_EQ(missing->text, "NOT_THERE");
    EXPECT_EQ(missing->color, engine::Color(1, 0, 0, 1));
}

// The script works on the same C++ objects that the test holds, handed over as globals, so its
// effects can be checked from both sides.
TEST_F(WidgetScripts, ScriptsRollCountersFindNothingMissingAndSetFrames) {
    auto counter = Object("Counter");
    counter->AddComponent<engine::Text>()->text = "5";
    auto effect = counter->AddComponent<ui::UINumberEffect>();
    auto image = counter->AddComponent<engine::Image>();
    auto animation = counter->AddComponent<ui::UGUISpriteAnimation>();
    // The animation draws into this image, so it is set before the script hands over the frames.
    animation->ImageSource = image;
    auto texture = engine::Texture2D::Create(2, 1);
    Env().SetGlobal("counter", luabind::Value::Object(effect));
    Env().SetGlobal("animation", luabind::Value::Object(animation));
    Env().SetGlobal("a", luabind::Value::Object(engine::Sprite::Create("a", texture, {0, 0, 1, 1})));
    Env().SetGlobal("b", luabind::Value::Object(engine::Sprite::Create("b", texture, {1, 0, 1, 1})));
    // The capture has to exist before the script runs, or the atlas message would be missed.
    testsupport::LogCapture logs;
    Env().DoString(R"(
        note("from", counter.mNumber)
        counter._nuberLength = 3
        counter:SetNumber(50)
        note("target", counter.mNumberTo)
        note("atlas", UIAtlas.GetSprite("Nowhere", "smile") == nil, UIIcon.GetIcon("none") == nil)
        animation:SetFrames({ a, b })
        note("frames", animation:FrameCount(), animation.IsPlaying)
    )", "test");
    ASSERT_EQ(Notes(), (std::vector<std::string>{"from 5", "target 50", "atlas true true", "frames 2 true"}));
    // SetFrames shows the first sprite at once: no frame has run yet.
    EXPECT_EQ(image->sprite->name(), "a");
    for (int i = 0; i < 15; ++i) Frame();
    // The counter began at the label's 5 and took 50 as its target at once, while the shown text
    // rolls there over the frames. _nuberLength = 3 pads 50 to "050".
    EXPECT_EQ(counter->GetComponent<engine::Text>()->text, "050");
    // A missing atlas is logged with the path that was tried, and the script just gets nil.
    EXPECT_TRUE(logs.Has("no atlas UI/Atlas/Nowhere.prefab"));
}

// The pan handler writes its note and then raises an error. The gesture must still run on to "pan
// end", with the error going to the log.
TEST_F(WidgetScripts, ScriptsRegisterGestureCallbacksAndTheirErrorsStayInThem) {
    testsupport::LogCapture logs;
    Env().DoString(R"(
        local helper = GestureHelper.RegistGestureCallback(
            function(d) note("pan", d.x > 0); error("a broken pan handler") end, function(m) note("scale", m > 1) end,
            function() note("scale begin") end, function() note("scale end") end,
            function() note("pan begin") end, function() note("pan end") end)
        note("helper", helper ~= nil)
    )", "test");
    Frame();
    auto& touches = engine::TouchInput::Instance();
    // Both fingers move right by 2 in each step, from 10 and 20 to 12 and 22, then to 14 and 24.
    // Their distance stays 10, so this is a pan and no scale callback is called.
    touches.Begin(0, {10, 10});
    touches.Begin(1, {20, 10});
    Frame();
    touches.Move(0, {12, 10});
    touches.Move(1, {22, 10});
    Frame();
    touches.Move(0, {14, 10});
    touches.Move(1, {24, 10});
    Frame();
    // Lifting one of the two fingers is enough to end the pan.
    touches.End(1);
    Frame();
    EXPECT_EQ(Notes(), (std::vector<std::string>{"helper true", "pan begin", "pan true", "pan end"}));
    EXPECT_TRUE(logs.Has("onPanGesture: ")) << "the script error is logged where it happened";
    Env().DoString("GestureHelper.UnregistGestureCallback()", "test");
    // The helper object is gone as soon as the call returns, without waiting for a frame.
    EXPECT_EQ(engine::SceneObject::Find("GestureHelper"), nullptr);
}

}  // namespace
