// The pointer reaching the script host's relays: an input file's long press on an
// EventTriggerListener (down, long press, up, click), a script's own taps reaching the script
// functions of a LuaDragableBehaviour, and pictures of the screen saved by scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "LuaBehaviourTestSupport.h"
#include "lua/EventTriggerListener.h"
#include "lua/LuaDragableBehaviour.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/ScreenBindings.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/input/InputReplay.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"

namespace {

using luatest::Notes;
using Strings = std::vector<std::string>;

// Fixture for pointer tests on a 200 x 100 screen. Screen size and pointer state are global to the
// process, so they are set before each test and put back after it; otherwise a size or a held
// press would leak into the next test.
class PointerDeliveryTest : public luatest::BehaviourClient {
protected:
    // This static function hides the base's one of the same name, so the base must be called by
    // hand, and first.
    static void SetUpTestSuite() {
        BehaviourClient::SetUpTestSuite();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallScreenBindings();
    }
    void SetUp() override {
        BehaviourClient::SetUp();
        engine::Screen::SetResolution(200, 100);
        engine::PointerInput::Instance().Reset();
    }
    // The pointer is reset before the base takes the scripts down, and the screen goes back to
    // 1280 x 720 for tests that run later in the same process.
    void TearDown() override {
        engine::PointerInput::Instance().Reset();
        BehaviourClient::TearDown();
        engine::Screen::SetResolution(1280, 720);
    }
    // A button over the left half of the screen.
    std::shared_ptr<engine::SceneObject> Button() {
        auto canvas = Object("Canvas");
        canvas->AddComponent<engine::Canvas>();
        auto button = engine::SceneObject::Create("Button");
        button->transform()->SetParent(canvas->transform(), false);
        button->AddComponent<engine::Image>();
        auto rect = engine::RectTransform::Of(*button);
        rect->SetAnchorMin({0, 0});
        // With a zero size delta the rectangle is exactly its anchored area: x from 0 to 100 and
        // the full height of 100. A point at x 50 hits it and one at x 150 misses it.
        rect->SetAnchorMax({0.5f, 1});
        rect->SetSizeDelta({0, 0});
        return button;
    }
};

TEST_F(PointerDeliveryTest, AReplayedLongPressReachesTheListener) {
    StartScripts();
    auto button = Button();
    auto listener = EventTriggerListener::Get(button);
    Strings heard;
    // The first element names std::pair so that the braced ones after it can take the same type.
    // Each delegate keeps its own copy of its name and appends to the one list, which therefore
    // records the order across all four.
    for (auto [delegate, name] : {std::pair{&listener->onDown, "down"}, {&listener->onPressed, "pressed"},
                                  {&listener->onUp, "up"}, {&listener->onClick, "click"}}) {
        *delegate = [&heard, name = std::string(name)](const auto&, const auto&) { heard.push_back(name); };
    }
    auto replay = Object("Replay")->AddComponent<engine::InputReplay>();
    // Reference pixels from the top left: (100, 50) of 400 x 200 is the middle of the left half.
    replay->Play(engine::InputScript::Parse("{\"reference\": {\"width\": 400, \"height\": 200}}\n"
                                            "{\"time\": 0.1, \"type\": \"press\", \"x\": 100, \"y\": 50, \"duration\": 0.5}\n"
                                            "{\"time\": 1.0, \"type\": \"tap\", \"x\": 300, \"y\": 50}\n",
                                            200, 100));
    // The press goes down at 0.1 s and up at 0.6 s, and the tap comes at 1.0 s, so 15 frames of
    // 0.1 s are enough. The bound keeps a replay that never finishes from hanging the test. Scaled
    // to the screen, x 100 becomes 50 and x 300 becomes 150.
    for (int i = 0; i < 15 && !replay->finished(); ++i) Frame(0.1);
    EXPECT_TRUE(replay->finished());
    // A long press does not swallow the click: "pressed" comes while the pointer is held, and the
    // release still gives both "up" and "click".
    EXPECT_EQ(heard, (Strings{"down", "pressed", "up", "click"}));  // the tap on the right half hit nothing
}

TEST_F(PointerDeliveryTest, ScriptsTapTheirOwnScreens) {
    StartScripts();
    auto button = Button();
    auto pointer = button->AddComponent<LuaDragableBehaviour>();
    pointer->luaClassName = "Pointer";
    pointer->InitLua();
    // Making the script object leaves a note of its own, "Pointer:new", so the list is emptied to
    // hold only what the pointer causes.
    Notes().clear();
    LuaManager::Instance().LuaEnv()->DoString(R"(
        engine.Input.Tap(50, 50)
        engine.Input.Tap(150, 50)
        engine.Input.Press(50, 50)
        engine.Input.Move(70, 50)
        note("pressed", engine.Input.pressed)
        engine.Input.Release(70, 50)
        note("bad", pcall(engine.Input.Tap, 0 / 0, 1))
    )");
    // Each script function gets the object and the press's one event record.
    Strings events;
    std::string firstRecord;
    for (const std::string& note : Notes()) {
        // Notes without the prefix come from the script itself and are kept whole; the others are
        // split at the first space into the function's name and its arguments.
        if (note.rfind("Pointer:", 0) != 0) {
            events.push_back(note);
            continue;
        }
        const size_t space = note.find(' ');
        events.push_back(note.substr(0, space));
        // The first tap gives three events, so the fourth is the OnPointerDown of the dragged
        // press. Its arguments are the reference that the later calls of that press must repeat.
        if (events.size() == 4) firstRecord = note.substr(space);
        if (events.size() > 4 && events.back() != "pressed true") EXPECT_EQ(note.substr(space), firstRecord);
    }
    // The tap at x 150 adds nothing between the two presses. The single move from 50 to 70 gives
    // both OnBeginDrag and OnDrag, and as the release is still over the button the click follows,
    // ahead of the drop and the end of the drag.
    EXPECT_EQ(events, (Strings{"Pointer:OnPointerDown", "Pointer:OnPointerUp", "Pointer:OnClick",
                               "Pointer:OnPointerDown", "Pointer:OnBeginDrag", "Pointer:OnDrag", "pressed true",
                               "Pointer:OnPointerUp", "Pointer:OnClick", "Pointer:OnDrop", "Pointer:OnEndDrag",
                               "bad false engine.Input.Tap: x and y must be finite numbers"}));
}

TEST_F(PointerDeliveryTest, ScriptsSavePicturesInsideTheDataFolder) {
    StartScripts();
    Button();
    LuaManager::Instance().LuaEnv()->DoString(R"(
        local H = Zorv.Lua.LuaCallHostFunctions
        note("saved", H.SaveScreenshot("shots.png"))
        note("outside", (pcall(H.SaveScreenshot, "../outside.png")))
        note("no folder", H.SaveScreenshot("missing/shot.png"))
    )");
    // Leaving the folder raises an error, which pcall turns into false, while a missing folder is
    // an ordinary false result. The extra parentheses in the script cut pcall's results to the
    // first, so the error text stays out of the note.
    EXPECT_EQ(Notes(), (Strings{"saved true", "outside false", "no folder false"}));
    const std::filesystem::path data = engine::Application::persistentDataPath();
    EXPECT_GT(std::filesystem::file_size(data / "shots.png"), 0u);
    EXPECT_FALSE(std::filesystem::exists(data.parent_path() / "outside.png"));
    EXPECT_TRUE(luatest::Records().Has(0, "SaveScreenshot: cannot save the picture"));
}

}  // namespace
